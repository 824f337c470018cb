// A webview's downloads, from the moment WebKit announces one until it ends.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// The engine writes a download to this file beside its destination and renames it at the end.
inline constexpr std::string_view k_partial_suffix = ".wkdownload";

// Removes what a download that did not finish left under `destination`: the file that reserved
// the name and the engine's partial file beside it.
void remove_partial_files(const std::filesystem::path& destination);

// What the webview's policy questions told about the requests that may turn into downloads:
// the engine's download says neither who started it nor from which frame. Main thread only.
class DownloadOrigins {
 public:
  // A navigation of any frame, and whether the user's own input started it.
  void saw_navigation(std::string url, bool user_gesture);
  // A response a frame is about to show; the top frame's own, or a subframe's.
  void saw_response(std::string url, bool top_frame);
  // What is known of the download of `url`: the latest navigation and response for it.
  DownloadStart describe(std::string url, std::string page_url, std::uint64_t page) const;

 private:
  struct Seen {
    std::string url;
    bool response = false;  // else a navigation
    bool flag = false;      // the response's top frame, the navigation's user gesture
  };
  // Enough for the requests of the frames loading at any one time.
  static constexpr std::size_t k_remembered = 64;
  void remember(Seen seen);
  std::deque<Seen> seen_;
};

// The downloads of one webview that have not ended yet. Main thread only.
class Downloads {
 public:
  Downloads() : running_(std::make_shared<Running>()) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Follows `download` to its end: its destination comes from on_download_requested, and
  // on_download_finished hears how it ended. The handlers are copied: a download may outlive
  // its window.
  void follow(WebKitDownload* download, const WindowHandlers& handlers);
  // Cancels every download under way, without a notice, and removes its partial files.
  void cancel_all();

 private:
  // The downloads under way. The downloads point back at the set only while it lives.
  using Running = std::set<WebKitDownload*>;
  std::shared_ptr<Running> running_;
};

}  // namespace sonalto::platform::gtk
