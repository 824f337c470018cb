/*
 * Runs one top-level GTK window around a WebKit webview, passing GTK and WebKit signals to the
 * owner's handlers and the owner's calls to GTK and WebKit. create() builds the view, puts the
 * window around it, restores its place, connects the signals and only then loads the first page.
 * The signal handlers get the object as a raw pointer, so the object holds a reference to itself
 * in alive_ for as long as the GTK window exists. on_destroy ends that: it drops the connections,
 * clears window_ and view_ and lets the reference go. An owner may keep its pointer longer, so
 * methods test window_ or view_ before they use them.
 */
#include "platform/gtk/window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/gio/event_loop.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/webview.h"
#include "platform/gtk/webview_policy.h"
#include "platform/process.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::gtk {
namespace {

// Every monitor's work area, the primary's first; without a primary the first monitor's.
std::vector<Rect> work_areas() {
  std::vector<Rect> areas;
  std::optional<std::size_t> primary;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the list is empty, and make_window then fits the size to no area at all.
  if (!display) return areas;
  GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // Kept as an index into areas, not as a pointer: with the primary second of two monitors it is
    // 1. When GDK names no primary, nothing matches and the index stays unset.
    if (monitor == primary_monitor) primary = areas.size();
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return primary_first(areas, primary);
}

using namespace std::string_literals;

// GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. The divisor has to be a
// floating one: whole-number division would turn everything below 255 into 0.
GdkRGBA to_gdk_rgba(Rgba color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Runs `body` as an async function in the page and hands `done` what `convert` reads from its
// value, or the error.
template <typename T>
void call_async_function(WebKitWebView* view, std::string_view body,
                         std::function<void(std::expected<T, std::string>)> done,
                         std::type_identity_t<T> (*convert)(JSCValue*)) {
  using Result = std::expected<T, std::string>;
  // Here `done` runs before this function returns; otherwise it runs later, from the main loop.
  if (!view) {
    done(std::unexpected(k_window_gone));
    return;
  }
  // The C callback carries a single pointer, so the handler and the converter travel together in
  // one heap object.
  struct Call {
    std::function<void(Result)> done;
    T (*convert)(JSCValue*);
  };
  // The length goes along because a string_view need not end in a null. The null world name runs
  // the body in the page's own world, and a promise it returns is awaited before the callback
  // comes.
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the Call back at once, so it is freed on the error path as well as after a value.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // No value means that the script threw, its promise was rejected or the call itself
        // failed; the reason is in `error`.
        if (!value) {
          call->done(std::unexpected(gio::take_error(error)));
          return;
        }
        // Converted while the reference is still held. `done` then gets a plain T and has no
        // JavaScript value to release.
        T converted = call->convert(value);
        g_object_unref(value);
        call->done(std::move(converted));
      },
      new Call{std::move(done), convert});
}

}  // namespace

std::expected<std::shared_ptr<Window>, std::string> GtkWindowSystem::create_window(
    WindowSpec spec) {
  gio::assert_main_thread("create_window");
  auto* application = GTK_APPLICATION(application_.application());
  if (!application) return std::unexpected("the application is not running"s);
  // Before the engine starts its first process. Without a desktop bus there is no desktop for
  // the engine's players to show on, and an address of ours would only send GTK's own look-ups
  // (the document portal) to a bus that answers nobody.
  if (!std::exchange(engine_bus_tried_, true) && application_.bus()) {
    auto bus = gio::EngineBus::start();
    if (bus) {
      engine_bus_ = std::move(*bus);
    } else {
      // Not fatal: the window is still created, only without a bus of the engine's own.
      log_line("[media] the engine's own media players stay on the desktop's bus: " + bus.error());
    }
  }
  return GtkWebviewWindow::create(application, loop_, std::move(spec));
}

std::shared_ptr<GtkWebviewWindow> GtkWebviewWindow::create(::GtkApplication* application,
                                                           EventLoop& loop, WindowSpec spec) {
  // The handlers are moved out of the spec first, so the steps below may read its other fields but
  // not spec.handlers.
  auto self = std::make_shared<GtkWebviewWindow>(std::move(spec.handlers), loop);
  self->keep_first_page(spec);
  self->make_view(spec);
  // Read once: the size asked for and the place kept are both fitted to them.
  auto areas = work_areas();
  self->make_window(application, spec, areas);
  self->place_window(spec, areas);
  self->connect_view_signals();
  self->connect_window_signals();
  // A deliberate cycle: the window stays alive even when the owner drops its pointer, until
  // on_destroy moves this reference out.
  self->alive_ = self;
  // Loaded last, with the signals already connected, so the first page's load and policy questions
  // reach the handlers too. An empty address loads nothing.
  if (!spec.initial_url.empty()) webkit_web_view_load_uri(self->view_, spec.initial_url.c_str());
  return self;
}

// The first page is one of our own assets; navigate() goes from it through the same page shown
// as about:blank.
void GtkWebviewWindow::keep_first_page(const WindowSpec& spec) {
  for (const Asset& asset : spec.assets) {
    if (spec.initial_url == spec.asset_scheme + "://app" + asset.path) {
      first_page_ = {spec.initial_url, asset.bytes};
    }
  }
}

// The webview with its engine context, settings and scripts, and the cookie jar over its data.
void GtkWebviewWindow::make_view(const WindowSpec& spec) {
  WebKitWebContext* context = make_web_context(spec);
  WebKitSettings* settings = make_settings(spec);
  WebKitUserContentManager* content = make_user_content(spec.scripts);
  // The context and the content manager can only be given while the view is constructed, hence
  // g_object_new. The new view's reference is floating until make_window adds it to the container,
  // which takes it over.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                       settings, "user-content-manager", content, nullptr));
  cookies_.attach(webkit_web_context_get_website_data_manager(context));
  // WebKit emits this on the context, not on the view, which is why on_download_started compares
  // the view itself.
  connect(context, "download-started", G_CALLBACK(on_download_started));
  // The part after "::" narrows the signal to one channel, here
  // "script-message-received::sonalto".
  connect(content, (std::string("script-message-received::") + k_channel_name).c_str(),
          G_CALLBACK(on_script_message));
  // The view holds its own references to all three by now, so ours can go.
  g_object_unref(context);
  g_object_unref(settings);
  g_object_unref(content);
}

// The top-level window around the view, hidden, at the size asked for as far as the work area
// holds it.
void GtkWebviewWindow::make_window(::GtkApplication* application, const WindowSpec& spec,
                                   const std::vector<Rect>& areas) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The application keeps running for as long as it has a window added to it.
  gtk_application_add_window(application, window_);
  gtk_window_set_title(window_, spec.title.c_str());
  // Fitted to the first area, which is the primary monitor's when there is one. place_window may
  // replace this size with the remembered one.
  Size size = fit_work_area({spec.width, spec.height},
                            areas.empty() ? std::nullopt : std::optional(areas.front()));
  gtk_window_set_default_size(window_, size.width, size.height);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, spec.decorations);
  if (GdkPixbuf* icon = gio::pixbuf_from_png(spec.icon_png)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Shows the view inside its parent only; nothing appears on screen until the top-level window is
  // shown.
  gtk_widget_show(GTK_WIDGET(view_));
  // Comes last because it styles both window_ and view_.
  set_background(spec.background);
}

// The place the window had last time, as far as today's monitors hold it.
void GtkWebviewWindow::place_window(const WindowSpec& spec, const std::vector<Rect>& areas) {
  if (!spec.place) return;
  // Wayland lets no program place its window: there only the size and the state come back.
  WindowPlace place = fit_place(*spec.place, areas);
  const Rect& r = place.normal;
  // Replaces the default size that make_window set from the spec.
  gtk_window_set_default_size(window_, r.width, r.height);
  // Only remembered here: the move itself waits for the show command, which asks kept_place_ for
  // it.
  if (place.positioned && GDK_IS_X11_DISPLAY(gdk_display_get_default())) kept_place_.keep(r);
  // Gives place() a rectangle to report before the first configure event arrives.
  normal_.start(r);
  // GTK remembers this request until the window is mapped. The default size set above is what
  // unmaximising then goes back to.
  if (place.maximized) gtk_window_maximize(window_);
}

void GtkWebviewWindow::connect_view_signals() {
  connect(view_, "load-changed", G_CALLBACK(on_load_changed));
  connect(view_, "load-failed", G_CALLBACK(on_load_failed));
  connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors));
  connect(view_, "scroll-event", G_CALLBACK(on_scroll_event));
  connect(view_, "decide-policy", G_CALLBACK(on_decide_policy));
  connect(view_, "create", G_CALLBACK(on_create));
  connect(view_, "permission-request", G_CALLBACK(on_permission_request));
  connect(view_, "button-press-event", G_CALLBACK(on_button_press_event));
  connect(view_, "notify::is-playing-audio", G_CALLBACK(on_playing_audio_notify));
  connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
}

void GtkWebviewWindow::connect_window_signals() {
  // On the window, so the keys are ours before the page sees them.
  connect(window_, "key-press-event", G_CALLBACK(on_key_press_event));
  connect(window_, "delete-event", G_CALLBACK(on_delete_event));
  connect(window_, "focus-in-event", G_CALLBACK(on_focus_in_event));
  connect(window_, "focus-out-event", G_CALLBACK(on_focus_out_event));
  connect(window_, "configure-event", G_CALLBACK(on_configure_event));
  connect(window_, "window-state-event", G_CALLBACK(on_window_state_event));
  connect(window_, "destroy", G_CALLBACK(on_destroy));
}

// The window's normal place, as it moves and resizes while not maximised.
gboolean GtkWebviewWindow::on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // A maximised size must not replace the normal rectangle, or unmaximising after a restart would
  // have nothing smaller to return to.
  if (gtk_window_is_maximized(self->window_)) return FALSE;
  Rect now;
  // Asked of GTK and not read from the event: this position allows for the window's frame and is
  // the kind gtk_window_move takes, so a stored place can be given back unchanged.
  gtk_window_get_position(self->window_, &now.x, &now.y);
  gtk_window_get_size(self->window_, &now.width, &now.height);
  self->normal_.configured(now);
  // FALSE lets GTK's own handling of the event go on.
  return FALSE;
}

// Whoever maximises (our bar, a double-click, the window manager's keys), the owner hears it.
gboolean GtkWebviewWindow::on_window_state_event(GtkWidget*, GdkEventWindowState* event,
                                                 gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // Minimising, focus and other state changes arrive on this signal too; without this test the
  // owner would hear of a maximise change that never happened.
  if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
  bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized) {
    // A configure event with the new size can come before the state changes, while
    // on_configure_event still sees a normal window. So normal_ is also told the size the window
    // has as it becomes maximised.
    Size now;
    gtk_window_get_size(self->window_, &now.width, &now.height);
    self->normal_.maximized(now);
  }
  if (self->handlers_.on_maximized_changed) self->handlers_.on_maximized_changed(maximized);
  return FALSE;
}

void GtkWebviewWindow::connect(gpointer instance, const char* signal, GCallback handler) {
  // `this` becomes the data pointer every handler casts back. The connections are kept together so
  // that on_destroy can drop them all at once.
  connections_.emplace_back(instance, signal, handler, this);
}

// Behind the window for the moment before the page paints, and behind the page's own
// transparent parts.
void GtkWebviewWindow::set_background(Rgba color) {
  auto* provider = gtk_css_provider_new();
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", color.red,
                color.green, color.blue, color.alpha / 255.0);
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  // Added to this window's own style context, so other windows keep theirs, and at a priority
  // above the theme's.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  // The webview paints a background of its own over the window's, so it needs the colour as well.
  GdkRGBA rgba = to_gdk_rgba(color);
  webkit_web_view_set_background_color(view_, &rgba);
}

bool GtkWebviewWindow::exists() const {
  gio::assert_main_thread("window: exists");
  return window_ != nullptr;
}

// Asked for as the program ends.
void GtkWebviewWindow::cancel_downloads() {
  downloads_.cancel_all();
  // The page's loads stop too, or WebKitGTK 2.54's web process reports each one still in flight
  // as an internal failure on standard error as it goes.
  if (view_) webkit_web_view_stop_loading(view_);
}

void GtkWebviewWindow::command(WindowCommand command) {
  gio::assert_main_thread("window: command");
  // After on_destroy every command does nothing.
  if (!window_) return;
  switch (command) {
    case WindowCommand::show:
      // A window manager places a newly mapped window by its own rules; a position given
      // before the map is where it goes instead.
      if (auto kept = kept_place_.showing(!gtk_widget_get_visible(GTK_WIDGET(window_)))) {
        // Applied before gtk_widget_show, while the window is still unmapped, so it appears in its
        // place and does not jump there.
        gtk_window_move(window_, kept->x, kept->y);
        gtk_window_resize(window_, kept->width, kept->height);
      }
      gtk_widget_show(GTK_WIDGET(window_));
      return;
    case WindowCommand::hide: {
      // Read before the hide below, while the numbers are still those of the window on screen.
      Rect now;
      gtk_window_get_position(window_, &now.x, &now.y);
      gtk_window_get_size(window_, &now.width, &now.height);
      kept_place_.hiding(gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE,
                         gtk_window_is_maximized(window_) != FALSE, now);
      gtk_widget_hide(GTK_WIDGET(window_));
      return;
    }
    case WindowCommand::minimize:
      gtk_window_iconify(window_);
      return;
    case WindowCommand::unminimize:
      gtk_window_deiconify(window_);
      return;
    // A request to the window manager. The owner hears of the change when on_window_state_event
    // reports it, not when this call returns.
    case WindowCommand::maximize:
      gtk_window_maximize(window_);
      return;
    case WindowCommand::unmaximize:
      gtk_window_unmaximize(window_);
      return;
    case WindowCommand::present:
      present();
      return;
    case WindowCommand::focus:
      // The view takes the keyboard focus inside the window first, so keys go to the page once the
      // window is raised.
      gtk_widget_grab_focus(GTK_WIDGET(view_));
      present();
      return;
    case WindowCommand::destroy:
      // Runs on_destroy before it returns, and that may release the last reference to this object.
      // No member may be touched after this call.
      gtk_widget_destroy(GTK_WIDGET(window_));
      return;
  }
}

// Raising needs a timestamp the window manager believes, or it only flashes the window.
void GtkWebviewWindow::present() {
  // Stays the fallback on Wayland and for a window not yet realised, which has no GdkWindow to
  // ask.
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
    timestamp = gdk_x11_get_server_time(gdk_window);
  }
  gtk_window_present_with_time(window_, timestamp);
}

void GtkWebviewWindow::set_title(std::string_view title) {
  gio::assert_main_thread("window: set_title");
  // Copied into a std::string because GTK needs a terminating null, which a string_view does not
  // promise.
  if (window_) gtk_window_set_title(window_, std::string(title).c_str());
}

bool GtkWebviewWindow::is_maximized() const {
  gio::assert_main_thread("window: is_maximized");
  return window_ && gtk_window_is_maximized(window_);
}

std::optional<WindowPlace> GtkWebviewWindow::place() const {
  gio::assert_main_thread("window: place");
  // A width of 0 means that no normal rectangle is known, so there is no place worth storing.
  if (!window_ || normal_.normal().width <= 0) return std::nullopt;
  // Away from X11 the place is marked as not positioned, because the coordinates mean nothing
  // there; place_window looks at the same mark before it keeps a position. The rectangle is the
  // normal one even while the window is maximised.
  return WindowPlace{normal_.normal(), GDK_IS_X11_DISPLAY(gdk_display_get_default()) != FALSE,
                     gtk_window_is_maximized(window_) != FALSE};
}

void GtkWebviewWindow::set_always_on_top(bool on) {
  gio::assert_main_thread("window: set_always_on_top");
  // The window manager decides whether to honour this.
  if (window_) gtk_window_set_keep_above(window_, on);
}

void GtkWebviewWindow::set_decorations(bool on) {
  gio::assert_main_thread("window: set_decorations");
  if (window_) gtk_window_set_decorated(window_, on);
}

Result GtkWebviewWindow::set_native_opacity(double opacity) {
  gio::assert_main_thread("window: set_native_opacity");
  if (!window_) return std::unexpected(k_window_gone);
  // Without a compositor the opacity would change nothing on screen, so the caller gets an error
  // and can choose another way.
  if (!gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
    return std::unexpected("the screen does not blend windows"s);
  }
  gtk_widget_set_opacity(GTK_WIDGET(window_), opacity);
  return {};
}

double GtkWebviewWindow::zoom() const {
  gio::assert_main_thread("window: zoom");
  // 1.0 is WebKit's unscaled level, given when there is no view left to ask.
  return view_ ? webkit_web_view_get_zoom_level(view_) : 1.0;
}

void GtkWebviewWindow::set_zoom(double zoom) {
  gio::assert_main_thread("window: set_zoom");
  if (view_) webkit_web_view_set_zoom_level(view_, zoom);
}

void GtkWebviewWindow::evaluate_script(std::string_view source, ScriptWorld world) {
  gio::assert_main_thread("window: evaluate_script");
  if (!view_) return;
  // No callback is given, so neither the script's value nor an error it throws comes back. Use
  // call_async_script where the outcome matters.
  webkit_web_view_evaluate_javascript(view_, source.data(), static_cast<gssize>(source.size()),
                                      world_name(world), nullptr, nullptr, nullptr, nullptr);
}

void GtkWebviewWindow::call_async_script(std::string_view body, TruthDone done) {
  gio::assert_main_thread("window: call_async_script");
  call_async_function(view_, body, answered_later(std::move(done), loop_), [](JSCValue* value) {
    // Only a real JavaScript true counts. Conversion alone would also accept 1 or "no", so the
    // type is tested first.
    return jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  });
}

void GtkWebviewWindow::end_page_process() {
  gio::assert_main_thread("window: end_page_process");
  // WebKit answers with "web-process-terminated", so on_web_process_terminated runs for this as it
  // does for a crash.
  if (view_) webkit_web_view_terminate_web_process(view_);
}

bool GtkWebviewWindow::is_playing_audio() const {
  gio::assert_main_thread("window: is_playing_audio");
  return view_ && webkit_web_view_is_playing_audio(view_);
}

void GtkWebviewWindow::on_playing_audio_notify(GObject*, GParamSpec*, gpointer data) {
  // Holds the object for the length of the call: the owner's handler may destroy the window, and
  // on_destroy would otherwise release the last reference while this function still runs. The
  // other handlers that take shared_from_this do it for the same reason.
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  if (self->view_ && self->handlers_.on_playing_audio_changed) {
    self->handlers_.on_playing_audio_changed(webkit_web_view_is_playing_audio(self->view_));
  }
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  // Noted before the question is answered, because a download that comes of this request looks its
  // origin up in on_download_started.
  self->note_download_origin(decision, type);
  return decide_policy(self->handlers_, view, self->navigation_gestures_, decision, type);
}

GtkWidget* GtkWebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  return new_view_requested(self->handlers_, action);
}

gboolean GtkWebviewWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  // The owner's true keeps the window open. With false, or with no handler, GTK goes on to destroy
  // the window, which leads to on_destroy.
  bool keep = self->handlers_.on_close_requested && self->handlers_.on_close_requested();
  return keep ? TRUE : FALSE;
}

gboolean GtkWebviewWindow::on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  if (self->handlers_.on_focus_changed) self->handlers_.on_focus_changed(true);
  // FALSE, so that GTK still does its own focus handling.
  return FALSE;
}

gboolean GtkWebviewWindow::on_focus_out_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  if (self->handlers_.on_focus_changed) self->handlers_.on_focus_changed(false);
  return FALSE;
}

void GtkWebviewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // Released last: it may be the only thing keeping this object alive.
  std::shared_ptr<GtkWebviewWindow> alive = std::move(self->alive_);
  // Dropped while the widgets still exist, so no later signal arrives with a pointer to this
  // object.
  self->connections_.clear();
  self->cookies_.detach();
  self->reports_.renew();
  // GTK is disposing of both widgets, the view as the window's child. From here the null tests in
  // the other methods turn late calls away.
  self->window_ = nullptr;
  self->view_ = nullptr;
}

// Our scripts post strings; anything else did not come from them.
void GtkWebviewWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                         gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!self->view_ || !self->handlers_.on_page_message || !jsc_value_is_string(value)) return;
  // The string is newly allocated for the caller, so it is copied and freed before the handler
  // runs.
  char* text = jsc_value_to_string(value);
  std::string owned = text ? text : "";
  g_free(text);
  self->handlers_.on_page_message(owned);
}

void GtkWebviewWindow::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                           gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // Leaves alone a download that belongs to no view or to another one.
  if (webkit_download_get_web_view(download) != self->view_) return;
  if (self->handlers_.on_download_started) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const char* page = webkit_web_view_get_uri(self->view_);
    // Joins this request with what note_download_origin recorded earlier, the page now shown and
    // the count in page_loads_. Addresses WebKit does not give are passed as empty.
    auto start =
        self->download_origins_.describe(uri ? uri : "", page ? page : "", self->page_loads_);
    if (!self->handlers_.on_download_started(start)) {
      // Before a destination is chosen: nothing has been written.
      webkit_download_cancel(download);
      return;
    }
  }
  // Reached when the owner accepts or has no handler to ask. These are the downloads that
  // cancel_downloads() stops.
  self->downloads_.follow(download, self->handlers_);
}

// Every question about a request that may end in a download: who started it, and which frame.
void GtkWebviewWindow::note_download_origin(WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type) {
  // Tested first because a response decision is a different type with no navigation action to
  // read.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    download_origins_.saw_response(
        uri ? uri : "", webkit_response_policy_decision_is_main_frame_main_resource(response));
    return;
  }
  // Navigations and new-window requests share one decision type, so both are read the same way.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  download_origins_.saw_navigation(uri ? uri : "",
                                   webkit_navigation_action_is_user_gesture(action) != FALSE);
}

}  // namespace sonalto::platform::gtk
