// A webview's downloads, from the moment Chromium announces one until it ends.
#pragma once

#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/window.h"

namespace sonalto::platform::qt {

// Removes what a download that did not finish left under `destination`: the file that reserved
// the name and the engine's partial file beside it (".download" or ".crdownload", by version).
void remove_partial_files(const std::filesystem::path& destination);

// What the page's navigations told of the requests that may turn into downloads: the engine's
// download says neither which frame started it nor whether the user did. Main thread only.
class DownloadOrigins {
 public:
  // A navigation of the top frame or a frame it embeds, and whether the user's input started it;
  // a redirect is started as the navigation it follows was.
  void saw_navigation(std::string url, bool main_frame, bool user_initiated, bool redirect);
  // What is known of the download of `url`: the latest navigation to it, if any.
  DownloadStart describe(std::string url, std::string page_url, std::uint64_t page) const;

 private:
  struct Seen {
    std::string url;
    bool main_frame = false;
    bool user_initiated = false;
  };
  // Enough for the requests of the frames loading at any one time.
  static constexpr std::size_t k_remembered = 64;
  std::deque<Seen> seen_;
};

// The downloads of one webview that have not ended yet. Main thread only.
class Downloads {
 public:
  Downloads() = default;
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Gives `download` its destination from on_download_requested (or cancels it), starts it, and
  // tells on_download_finished how it ended. The handlers are copied: a download may outlive its
  // window.
  void follow(QWebEngineDownloadRequest* download, const WindowHandlers& handlers);
  // True, and ends it as failed, when `download` is one being followed that the engine would
  // resume after losing its connection.
  bool resumes(QWebEngineDownloadRequest* download);
  // Cancels every download under way, without a notice, and removes its partial files.
  void cancel_all();

 private:
  struct Running;
  void watch(const std::shared_ptr<Running>& running);
  using RunningSet = std::set<std::shared_ptr<Running>>;
  // The downloads point back at the set only while it lives.
  std::shared_ptr<RunningSet> running_ = std::make_shared<RunningSet>();
};

}  // namespace sonalto::platform::qt
