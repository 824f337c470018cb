#include "platform/gtk/downloads.h"

#include <utility>
#include <vector>

#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

// What a download carries from the moment the webview announces it until it ends.
struct DownloadState {
  decltype(WindowHandlers::on_download_requested) on_requested;
  decltype(WindowHandlers::on_download_finished) on_finished;
  std::weak_ptr<std::set<WebKitDownload*>> running;
  WebKitDownload* download = nullptr;
  std::optional<std::filesystem::path> destination;
  bool failed = false;
  bool refused = false;
  // Cancelled because the program ends: nobody is told.
  bool dropped = false;
  bool ended = false;

  // The engine drops the downloads its network process took down with it without a word:
  // such a download goes without having ended.
  ~DownloadState() {
    forget();
    if (ended || refused || dropped) return;
    log_line("[downloads] the engine lost a download under way");
    if (destination) remove_partial_files(*destination);
    // Told on a later turn of the loop, outside the engine's teardown of the download.
    if (on_finished) on_finished(destination, false);
  }
  void forget() {
    if (auto set = running.lock()) set->erase(download);
  }
  // Tells how the download ended, once.
  void end() {
    if (std::exchange(ended, true)) return;
    forget();
    if (refused || dropped || !on_finished) return;
    on_finished(destination, !failed);
  }
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "sonalto-download"));
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::optional<std::filesystem::path> destination;
  if (state->on_requested) {
    destination = state->on_requested(suggested ? suggested : "", uri ? uri : "");
  }
  if (!destination) {
    state->refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = destination;
  // The file is ours: it was created empty to reserve the name.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, destination->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->failed = true;
  // Nothing half-written stays under the name the user would look for, nor beside it.
  if (state->destination) remove_partial_files(*state->destination);
}

void on_finished(WebKitDownload*, gpointer data) {
  static_cast<DownloadState*>(data)->end();
}

}  // namespace

void remove_partial_files(const std::filesystem::path& destination) {
  // What is already gone needs no removing.
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  std::filesystem::remove(destination.string() + std::string(k_partial_suffix), ignored);
}

void DownloadOrigins::remember(Seen seen) {
  seen_.push_back(std::move(seen));
  if (seen_.size() > k_remembered) seen_.pop_front();
}

void DownloadOrigins::saw_navigation(std::string url, bool user_gesture) {
  remember({std::move(url), false, user_gesture});
}

void DownloadOrigins::saw_response(std::string url, bool top_frame) {
  remember({std::move(url), true, top_frame});
}

DownloadStart DownloadOrigins::describe(std::string url, std::string page_url,
                                        std::uint64_t page) const {
  DownloadStart start;
  start.page_url = std::move(page_url);
  start.page = page;
  bool navigation_found = false, response_found = false;
  for (auto seen = seen_.rbegin(); seen != seen_.rend(); ++seen) {
    if (seen->url != url) continue;
    if (seen->response && !std::exchange(response_found, true)) {
      start.frame = seen->flag ? DownloadFrame::top : DownloadFrame::sub;
    } else if (!seen->response && !std::exchange(navigation_found, true)) {
      start.user_gesture = seen->flag;
    }
  }
  // A link with a download attribute becomes a download without a response to decide on, and
  // the engine names no frame for it.
  start.url = std::move(url);
  return start;
}

void Downloads::follow(WebKitDownload* download, const WindowHandlers& handlers) {
  auto* state = new DownloadState;
  state->on_requested = handlers.on_download_requested;
  state->on_finished = handlers.on_download_finished;
  state->running = running_;
  state->download = download;
  running_->insert(download);
  // The state lives as long as the download, and so do the handlers that point at it.
  g_object_set_data_full(G_OBJECT(download), "sonalto-download", state,
                         [](gpointer each) { delete static_cast<DownloadState*>(each); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

void Downloads::cancel_all() {
  // Cancelling may end a download at once and take it out of the set.
  std::vector<WebKitDownload*> downloads(running_->begin(), running_->end());
  for (WebKitDownload* download : downloads) {
    auto* state = state_of(download);
    if (!state) continue;
    state->dropped = true;
    // The state goes with the download's last reference, which the cancel may drop.
    g_object_ref(download);
    webkit_download_cancel(download);
    // The engine removes its file when it hears of the cancel; the program may be gone by then.
    if (state->destination) remove_partial_files(*state->destination);
    g_object_unref(download);
  }
}

}  // namespace sonalto::platform::gtk
