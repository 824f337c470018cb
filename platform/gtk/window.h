// A top-level GTK window holding one WebKit webview, and the window system that makes them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/gio/application.h"
#include "platform/gio/engine_bus.h"
#include "platform/gio/gobject_util.h"
#include "platform/gtk/cookie_jar.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/webview_policy.h"
#include "platform/window.h"
#include "platform/window_behaviour.h"
#include "platform/window_delivery.h"

namespace sonalto::platform::gtk {

// Lives while GTK holds the window or anyone holds a handle to it. Once GTK has destroyed the
// window, exists() is false and every operation does nothing or fails.
class GtkWebviewWindow final : public Window,
                               public std::enable_shared_from_this<GtkWebviewWindow> {
 public:
  // Main thread. The window starts hidden; command(show) shows it.
  static std::shared_ptr<GtkWebviewWindow> create(::GtkApplication* application, EventLoop& loop,
                                                  WindowSpec spec);

  GtkWebviewWindow(WindowHandlers handlers, EventLoop& loop)
      : loop_(loop), handlers_(delivered_later(std::move(handlers), loop, reports_.token())) {}
  GtkWebviewWindow(const GtkWebviewWindow&) = delete;
  GtkWebviewWindow& operator=(const GtkWebviewWindow&) = delete;

  bool exists() const override;
  void command(WindowCommand command) override;
  void cancel_downloads() override;
  void set_title(std::string_view title) override;
  bool is_maximized() const override;
  std::optional<WindowPlace> place() const override;
  void set_always_on_top(bool on) override;
  void set_decorations(bool on) override;
  Result set_native_opacity(double opacity) override;

  void navigate(std::string_view url) override;
  void reload(bool bypass_cache) override;
  double zoom() const override;
  void set_zoom(double zoom) override;
  void evaluate_script(std::string_view source, ScriptWorld world) override;
  void call_async_script(std::string_view body, TruthDone done) override;
  bool is_playing_audio() const override;
  void end_page_process() override;

  CookieJar& cookies() override { return cookies_; }

 private:
  // The steps of create(), in order.
  void keep_first_page(const WindowSpec& spec);
  void make_view(const WindowSpec& spec);
  void make_window(::GtkApplication* application, const WindowSpec& spec,
                   const std::vector<Rect>& areas);
  void place_window(const WindowSpec& spec, const std::vector<Rect>& areas);
  void connect_view_signals();
  void connect_window_signals();

  void connect(gpointer instance, const char* signal, GCallback handler);
  void set_background(Rgba color);
  void present();
  void report_failure(LoadFailure failure);
  void look_at_dropped_load(std::string uri);
  void note_download_origin(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  // Signal handlers, all on the main thread; each serves the signal it is named for.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                 GTlsCertificateFlags errors, gpointer data);
  static gboolean on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_scroll_event(GtkWidget*, GdkEventScroll* event, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static gboolean on_button_press_event(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out_event(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data);
  static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_playing_audio_notify(GObject*, GParamSpec*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                gpointer data);

  EventLoop& loop_;
  // Goes stale when the window is destroyed: no report of it arrives after that.
  CancelScope reports_;
  WindowHandlers handlers_;
  GtkWindow* window_ = nullptr;  // both null once GTK has destroyed the window
  WebKitWebView* view_ = nullptr;
  GtkCookieJar cookies_;
  Downloads downloads_;
  DownloadOrigins download_origins_;
  NavigationGestures navigation_gestures_;
  // The top frame's loads that got as far as showing a page.
  std::uint64_t page_loads_ = 0;
  BarClicks bar_clicks_;
  // The load under way has failed: its end is not reported as a page that finished.
  bool load_failed_ = false;
  // Dropped loads tried again since the last navigation we asked for or the last finished page.
  int dropped_loads_retried_ = 0;
  // The window's first page (the loading page), and the page a load from it goes on to once
  // the same page is shown as about:blank.
  struct FirstPage {
    std::string url;
    std::string_view html;
  } first_page_;
  std::string after_blank_;
  KeptPlace kept_place_;
  NormalPlace normal_;
  std::vector<gio::SignalConnection> connections_;
  // GTK's hold on this object: dropped when the window is destroyed.
  std::shared_ptr<GtkWebviewWindow> alive_;
};

class GtkWindowSystem final : public WindowSystem {
 public:
  GtkWindowSystem(const gio::GioApp& application, EventLoop& loop)
      : application_(application), loop_(loop) {}

  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) override;

 private:
  const gio::GioApp& application_;
  EventLoop& loop_;
  std::unique_ptr<gio::EngineBus> engine_bus_;
  bool engine_bus_tried_ = false;
};

}  // namespace sonalto::platform::gtk
