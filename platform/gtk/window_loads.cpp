// The window's page loads: what the engine reports of them, and the loads asked for.
#include <string>
#include <utility>

#include "platform/gtk/load_errors.h"
#include "platform/gtk/window.h"
#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

// How often a load the engine dropped is asked for again before it counts as failed.
constexpr int k_dropped_load_retries = 2;

}  // namespace

void GtkWebviewWindow::navigate(std::string_view url) {
  gio::assert_main_thread("window: navigate");
  if (!view_) return;
  dropped_loads_retried_ = 0;
  after_blank_.clear();
  // WebKitGTK 2.54 withholds a site's SameSite=Strict cookies from a load made while the view
  // shows one of our own pages, and sends them from about:blank: a signed-in user would come
  // to the first page after every start without them. So the load from the first page goes
  // through the same page shown as about:blank.
  const char* shown = webkit_web_view_get_uri(view_);
  if (shown && !first_page_.html.empty() && first_page_.url == shown &&
      (url.starts_with("https:") || url.starts_with("http:"))) {
    after_blank_ = url;
    webkit_web_view_load_html(view_, std::string(first_page_.html).c_str(), "about:blank");
    return;
  }
  webkit_web_view_load_uri(view_, std::string(url).c_str());
}

void GtkWebviewWindow::reload(bool bypass_cache) {
  gio::assert_main_thread("window: reload");
  if (!view_) return;
  dropped_loads_retried_ = 0;
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view_);
  } else {
    webkit_web_view_reload(view_);
  }
}

void GtkWebviewWindow::on_web_process_terminated(WebKitWebView*,
                                                 WebKitWebProcessTerminationReason reason,
                                                 gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  self->load_failed_ = false;
  // The engine does not always say that the sound stopped with the process.
  if (self->handlers_.on_playing_audio_changed) self->handlers_.on_playing_audio_changed(false);
  if (!self->view_ || !self->handlers_.on_web_process_ended) return;
  WebProcessEnd why = WebProcessEnd::crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = WebProcessEnd::out_of_memory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = WebProcessEnd::ended_by_engine;
  self->handlers_.on_web_process_ended(why);
}

void GtkWebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  // A new page: its downloads are counted afresh.
  if (event == WEBKIT_LOAD_COMMITTED) ++self->page_loads_;
  // The step through about:blank is ours alone; come back to by history, it is passed over.
  if (const char* shown = webkit_web_view_get_uri(view);
      shown && g_str_equal(shown, "about:blank")) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (!self->after_blank_.empty()) {
      webkit_web_view_load_uri(view, std::exchange(self->after_blank_, {}).c_str());
    } else if (webkit_web_view_can_go_back(view)) {
      webkit_web_view_go_back(view);
    }
    return;
  }
  LoadEvent load;
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    load = LoadEvent::started;
  } else if (event == WEBKIT_LOAD_REDIRECTED) {
    load = LoadEvent::redirected;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    load = LoadEvent::committed;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (std::exchange(self->load_failed_, false)) return;
    self->dropped_loads_retried_ = 0;
    load = LoadEvent::finished;
  } else {
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (self->handlers_.on_page_load) self->handlers_.on_page_load(load, uri ? uri : "");
}

void GtkWebviewWindow::report_failure(LoadFailure failure) {
  load_failed_ = true;
  if (handlers_.on_load_failed) handlers_.on_load_failed(failure);
}

gboolean GtkWebviewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  LoadFailure failure;
  failure.url = uri ? uri : "";
  failure.kind = failure_kind(error->domain, error->code);
  failure.detail = error->message ? error->message : "";
  self->report_failure(failure);
  // Another navigation cancels a load in the engine ("Load request cancelled"); a load the
  // network process dropped on its own ends in GIO's cancellation instead.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && uri) {
    self->look_at_dropped_load(uri);
  }
  // The engine's own error page is never shown; a replaced load needs none.
  return TRUE;
}

// The network process now and then drops a main page on its own (seen with a certificate it
// refuses: "Operation was cancelled" instead of the certificate's error), which would leave the
// window on the page before with nothing more to come. Once the engine is done with the
// failure, and unless something else is loading by then, the page is asked for again; after
// that the drop counts as a failure.
void GtkWebviewWindow::look_at_dropped_load(std::string uri) {
  struct Look {
    std::weak_ptr<GtkWebviewWindow> window;
    std::string uri;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto& look = *static_cast<Look*>(data);
        auto self = look.window.lock();
        if (!self || !self->view_ || webkit_web_view_is_loading(self->view_)) {
          return G_SOURCE_REMOVE;
        }
        if (self->dropped_loads_retried_ < k_dropped_load_retries) {
          ++self->dropped_loads_retried_;
          log_line("[page] the engine dropped the load of " + look.uri + "; asking again");
          webkit_web_view_load_uri(self->view_, look.uri.c_str());
          return G_SOURCE_REMOVE;
        }
        self->dropped_loads_retried_ = 0;
        self->report_failure(
            {look.uri, LoadFailureKind::other, 0, "the engine cancelled the load"});
        return G_SOURCE_REMOVE;
      },
      new Look{weak_from_this(), std::move(uri)},
      [](gpointer data) { delete static_cast<Look*>(data); });
}

gboolean GtkWebviewWindow::on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri,
                                                          GTlsCertificate*,
                                                          GTlsCertificateFlags errors,
                                                          gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  LoadFailure failure;
  failure.url = uri ? uri : "";
  failure.kind = LoadFailureKind::certificate;
  failure.detail = "certificate flags " + std::to_string(static_cast<unsigned>(errors));
  self->report_failure(failure);
  // Handled: no exception is ever made for the certificate, and the load stays failed.
  return TRUE;
}

}  // namespace sonalto::platform::gtk
