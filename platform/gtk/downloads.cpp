#include "platform/gtk/downloads.h"

namespace sonalto::platform::gtk {
namespace {

// What a download carries from the moment the webview announces it until it ends.
struct DownloadState {
  decltype(WindowHandlers::on_download_requested) on_requested;
  decltype(WindowHandlers::on_download_finished) on_finished;
  std::optional<std::filesystem::path> destination;
  bool failed = false;
  bool refused = false;
};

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
  // Nothing half-written stays under the name the user would look for.
  if (state->destination) {
    std::error_code ignored;
    std::filesystem::remove(*state->destination, ignored);
  }
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (state->refused || !state->on_finished) return;
  state->on_finished(state->destination, !state->failed);
}

}  // namespace

void follow_download(WebKitDownload* download, const WindowHandlers& handlers) {
  auto* state = new DownloadState{handlers.on_download_requested, handlers.on_download_finished,
                                  std::nullopt, false, false};
  // The state lives as long as the download, and so do the handlers that point at it.
  g_object_set_data_full(G_OBJECT(download), "sonalto-download", state,
                         [](gpointer each) { delete static_cast<DownloadState*>(each); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace sonalto::platform::gtk
