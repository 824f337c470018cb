// A webview's downloads, from the moment WebKit announces one until it ends.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// The engine writes a download to this file beside its destination and renames it at the end.
inline constexpr std::string_view k_partial_suffix = ".wkdownload";

// Removes what a download that did not finish left under `destination`: the file that reserved
// the name and the engine's partial file beside it.
void remove_partial_files(const std::filesystem::path& destination);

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
