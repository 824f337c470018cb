#include "platform/gtk/gtk_platform.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "platform/autostart.h"
#include "platform/gtk/gl_renderer.h"
#include "platform/gtk/status_notifier.h"
#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

using namespace std::string_literals;

// The program's own pages: a path below "<scheme>://app".
struct AssetTable {
  std::string scheme;
  std::vector<Asset> assets;
};

GdkWindowEdge to_gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_NORTH;
}

GdkRGBA to_gdk_rgba(Rgba color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

IconPixmap argb_pixmap(GdkPixbuf* source) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source)
                          ? GDK_PIXBUF(g_object_ref(source))
                          : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  IconPixmap pixmap;
  pixmap.width = gdk_pixbuf_get_width(pixbuf);
  pixmap.height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < pixmap.height; ++y) {
    for (int x = 0; x < pixmap.width; ++x) {
      const guchar* rgba = pixels + y * stride + x * 4;
      pixmap.argb.insert(pixmap.argb.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
    }
  }
  g_object_unref(pixbuf);
  return pixmap;
}

Cookie cookie_from_soup(SoupCookie* soup) {
  Cookie cookie;
  cookie.name = soup_cookie_get_name(soup) ? soup_cookie_get_name(soup) : "";
  cookie.value = soup_cookie_get_value(soup) ? soup_cookie_get_value(soup) : "";
  if (const char* domain = soup_cookie_get_domain(soup)) cookie.domain = domain;
  if (const char* path = soup_cookie_get_path(soup)) cookie.path = path;
  if (GDateTime* expires = soup_cookie_get_expires(soup)) {
    cookie.expires = g_date_time_to_unix(expires);
  }
  switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_NONE:
      cookie.same_site = SameSite::none;
      break;
    case SOUP_SAME_SITE_POLICY_LAX:
      cookie.same_site = SameSite::lax;
      break;
    case SOUP_SAME_SITE_POLICY_STRICT:
      cookie.same_site = SameSite::strict;
      break;
  }
  cookie.secure = soup_cookie_get_secure(soup) != FALSE;
  cookie.http_only = soup_cookie_get_http_only(soup) != FALSE;
  return cookie;
}

// A cookie for the jar; the caller frees it with soup_cookie_free.
SoupCookie* soup_from_cookie(const Cookie& cookie) {
  SoupCookie* soup =
      soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.value_or("").c_str(),
                      cookie.path.value_or("/").c_str(), -1);
  if (!soup) return nullptr;
  if (cookie.expires) {
    GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
    if (expires) {
      soup_cookie_set_expires(soup, expires);
      g_date_time_unref(expires);
    }
  }
  soup_cookie_set_secure(soup, cookie.secure.value_or(true));
  soup_cookie_set_http_only(soup, cookie.http_only.value_or(false));
  switch (cookie.same_site) {
    case SameSite::none:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
      break;
    case SameSite::strict:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
      break;
    case SameSite::lax:
    case SameSite::unset:
      soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
      break;
  }
  return soup;
}

std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// Adds cookies one after another, each when the jar has taken the one before.
struct CookieBatch {
  WebKitCookieManager* manager = nullptr;
  std::vector<Cookie> cookies;
  std::vector<std::string> errors;
  Platform::AddDone done;

  void next() {
    std::size_t index = errors.size();
    if (index == cookies.size()) {
      done(std::move(errors));
      g_object_unref(manager);
      delete this;
      return;
    }
    SoupCookie* soup = soup_from_cookie(cookies[index]);
    if (!soup) {
      errors.push_back("CreateCookie " + cookies[index].name + ": not a valid cookie");
      next();
      return;
    }
    webkit_cookie_manager_add_cookie(
        manager, soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* batch = static_cast<CookieBatch*>(data);
          GError* error = nullptr;
          if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                      &error)) {
            batch->errors.emplace_back();
          } else {
            batch->errors.push_back("AddOrUpdateCookie " +
                                    batch->cookies[batch->errors.size()].name + ": " +
                                    take_error(error));
          }
          batch->next();
        },
        this);
    soup_cookie_free(soup);
  }
};

class GtkPlatform;

// What a download carries from the moment the webview announces it until it ends.
struct DownloadState {
  std::function<std::optional<std::filesystem::path>(const std::string&, const std::string&)>
      on_requested;
  std::function<void(const std::optional<std::filesystem::path>&, bool)> on_finished;
  std::optional<std::filesystem::path> destination;
  bool failed = false;
  bool refused = false;
};

// One top-level window holding one webview. Lives from creation until GTK destroys the window.
struct WebviewWindow {
  GtkPlatform* owner = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebviewHandlers handlers;
  std::shared_ptr<AssetTable> assets;
  guint32 last_bar_press_time = 0;
};

class GtkPlatform final : public Platform, public std::enable_shared_from_this<GtkPlatform> {
 public:
  GtkPlatform(int argc, char** argv, std::string identifier)
      : identifier_(std::move(identifier)), main_thread_(std::this_thread::get_id()) {
    for (int i = 0; i < argc; ++i) {
      args_.emplace_back(argv[i]);
    }
    // Read once: after an update has replaced the file, the link names a deleted one.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
      executable_ = std::unexpected("executable: " + error.message());
    } else {
      executable_ = path;
    }
  }

  ~GtkPlatform() override {
    tray_icons_.clear();
    if (application_) g_object_unref(application_);
    if (bus_) g_object_unref(bus_);
  }

  int run(RunHooks hooks) override {
    hooks_ = std::move(hooks);
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    auto flags = G_APPLICATION_DEFAULT_FLAGS;
    if (!bus_) {
      log_line(std::string("no D-Bus session bus (") + error->message +
               "): running without the single-instance guard and the tray icon");
      g_error_free(error);
      flags = G_APPLICATION_NON_UNIQUE;
    }
    application_ = gtk_application_new(identifier_.c_str(), flags);
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(signal_number, on_exit_signal, this);
    }
    // Arguments are ours to read; a second start's are ignored, so GApplication sees none.
    char* program = args_.empty() ? nullptr : args_.front().data();
    char* argv[] = {program, nullptr};
    int status = g_application_run(G_APPLICATION(application_), program ? 1 : 0, argv);
    return exit_requested_ ? exit_code_.load() : status;
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  Result run_on_main(std::function<void()> task) override {
    if (loop_ending_) return std::unexpected("the event loop has ended"s);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                    delete_task);
    return {};
  }

  Result spawn(std::string name, std::function<void()> body) override {
    auto started = start_thread({std::move(name), 0, true}, std::move(body));
    if (!started) return std::unexpected(started.error());
    return {};
  }

  void exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
    loop_ending_ = true;
    // Always through the loop: GApplication is not to be touched from other threads.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          g_application_quit(G_APPLICATION(static_cast<GtkPlatform*>(data)->application_));
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }

  bool wait_for(Completion& done, std::chrono::milliseconds timeout) override {
    return done.wait_for(timeout);
  }

  std::vector<std::string> args() const override { return args_; }

  std::expected<std::filesystem::path, std::string> app_data_dir() const override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::unexpected("no user data directory"s);
    return std::filesystem::path(base) / identifier_;
  }

  Result create_webview_window(WebviewWindowSpec spec) override {
    return on_main_sync([&]() -> Result { return create_window(std::move(spec)); });
  }

  std::vector<std::string> window_labels() override {
    return on_main_sync([this] {
      std::vector<std::string> labels;
      for (const auto& [label, window] : windows_)
        labels.push_back(label);
      return labels;
    });
  }

  Result window_command(std::string_view label, WindowCommand command) override {
    return on_main_async(label,
                         [command](WebviewWindow& window) { apply_command(window, command); });
  }

  std::expected<bool, std::string> is_maximized(std::string_view label) override {
    return on_main_sync([&]() -> std::expected<bool, std::string> {
      auto* window = find(label);
      if (!window) return std::unexpected(no_window(label));
      return gtk_window_is_maximized(window->window) != FALSE;
    });
  }

  Result set_always_on_top(std::string_view label, bool on) override {
    return on_main_async(
        label, [on](WebviewWindow& window) { gtk_window_set_keep_above(window.window, on); });
  }

  Result set_decorations(std::string_view label, bool on) override {
    return on_main_async(
        label, [on](WebviewWindow& window) { gtk_window_set_decorated(window.window, on); });
  }

  // Undecorated windows get their shadow from the compositor, where there is one.
  Result set_shadow(std::string_view label, bool) override {
    return on_main_async(label, [](WebviewWindow&) {});
  }

  Result set_background_color(std::string_view label, Rgba color) override {
    return on_main_async(label, [color](WebviewWindow& window) {
      auto* provider = gtk_css_provider_new();
      char css[96];
      std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", color.red,
                    color.green, color.blue, color.alpha / 255.0);
      gtk_css_provider_load_from_data(provider, css, -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window.window)),
                                     GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(provider);
    });
  }

  Result set_webview_background_color(std::string_view label, Rgba color) override {
    return on_main_async(label, [color](WebviewWindow& window) {
      GdkRGBA rgba = to_gdk_rgba(color);
      webkit_web_view_set_background_color(window.view, &rgba);
    });
  }

  Result set_native_opacity(std::string_view label, double opacity) override {
    return on_main_sync([&]() -> Result {
      auto* window = find(label);
      if (!window) return std::unexpected(no_window(label));
      if (!gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window->window)))) {
        return std::unexpected("the screen does not blend windows"s);
      }
      gtk_widget_set_opacity(GTK_WIDGET(window->window), opacity);
      return {};
    });
  }

  Result list_cookies(std::string_view label, CookiesDone done) override {
    return on_main_async(label, [done = std::move(done)](WebviewWindow& window) mutable {
      webkit_cookie_manager_get_all_cookies(
          cookie_manager(window), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CookiesDone> callback(static_cast<CookiesDone*>(data));
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(
                WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
              (*callback)(std::unexpected(take_error(error)));
              return;
            }
            std::vector<Cookie> cookies;
            for (GList* each = list; each; each = each->next) {
              cookies.push_back(cookie_from_soup(static_cast<SoupCookie*>(each->data)));
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*callback)(std::move(cookies));
          },
          new CookiesDone(std::move(done)));
    });
  }

  Result add_cookies(std::string_view label, std::vector<Cookie> cookies, AddDone done) override {
    return on_main_async(label, [cookies = std::move(cookies),
                                 done = std::move(done)](WebviewWindow& window) mutable {
      auto* batch = new CookieBatch{WEBKIT_COOKIE_MANAGER(g_object_ref(cookie_manager(window))),
                                    std::move(cookies),
                                    {},
                                    std::move(done)};
      batch->next();
    });
  }

  Result delete_cookie(std::string_view label, Cookie cookie, ResultDone done) override {
    return on_main_async(
        label, [cookie = std::move(cookie), done = std::move(done)](WebviewWindow& window) mutable {
          SoupCookie* soup = soup_from_cookie(cookie);
          if (!soup) {
            done(std::unexpected("not a valid cookie"s));
            return;
          }
          webkit_cookie_manager_delete_cookie(
              cookie_manager(window), soup, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                bool ok = webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                     result, &error);
                report_result(data, ok, error);
              },
              new ResultDone(std::move(done)));
          soup_cookie_free(soup);
        });
  }

  Result clear_browsing_data(std::string_view label, ResultDone done) override {
    return on_main_async(label, [done = std::move(done)](WebviewWindow& window) mutable {
      webkit_website_data_manager_clear(
          webkit_web_context_get_website_data_manager(window.context), WEBKIT_WEBSITE_DATA_ALL, 0,
          nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                               result, &error);
            report_result(data, ok, error);
          },
          new ResultDone(std::move(done)));
    });
  }

  Result call_async_script(std::string_view label, std::string_view body, TruthDone done) override {
    return on_main_async(
        label, [script = std::string(body), done = std::move(done)](WebviewWindow& window) mutable {
          webkit_web_view_call_async_javascript_function(
              window.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
              nullptr, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<TruthDone> callback(static_cast<TruthDone*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                  (*callback)(std::unexpected(take_error(error)));
                  return;
                }
                bool truth = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                g_object_unref(value);
                (*callback)(truth);
              },
              new TruthDone(std::move(done)));
        });
  }

  Result navigate(std::string_view label, std::string_view url) override {
    return on_main_async(label, [target = std::string(url)](WebviewWindow& window) {
      webkit_web_view_load_uri(window.view, target.c_str());
    });
  }

  Result create_tray_icon(TrayIconSpec spec) override {
    return on_main_sync([&]() -> Result {
      if (tray_icons_.contains(spec.id)) {
        return std::unexpected("a tray icon " + spec.id + " already exists");
      }
      GdkPixbuf* icon = pixbuf_from_png(spec.icon_png);
      if (!icon) return std::unexpected("the tray icon is not a PNG image"s);
      std::vector<IconPixmap> pixmaps{argb_pixmap(icon)};
      g_object_unref(icon);
      std::string icon_name =
          gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), identifier_.c_str())
              ? identifier_
              : std::string();
      const char* title = g_get_application_name();
      auto notifier = std::make_unique<StatusNotifier>(
          bus_, identifier_, title ? title : spec.tooltip, spec.tooltip, icon_name,
          std::move(pixmaps), std::move(spec.menu),
          StatusNotifier::Callbacks{std::move(spec.on_menu), std::move(spec.on_icon_event)});
      tray_icons_.emplace(spec.id, std::move(notifier));
      return {};
    });
  }

  Result set_tray_menu(std::string_view id, std::vector<TrayMenuItem> menu) override {
    return on_main_sync([&]() -> Result {
      auto found = tray_icons_.find(id);
      if (found == tray_icons_.end()) return {};
      found->second->set_menu(std::move(menu));
      return {};
    });
  }

  Result set_tray_visible(std::string_view id, bool visible) override {
    return on_main_sync([&]() -> Result {
      auto found = tray_icons_.find(id);
      if (found == tray_icons_.end()) return std::unexpected("no tray icon " + std::string(id));
      found->second->set_visible(visible);
      return {};
    });
  }

  Result show_notification(std::string_view title, std::string_view body) override {
    if (!bus_) return std::unexpected("no session bus"s);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(identifier_.c_str()));
    const char* name = g_get_application_name();
    std::string summary(title), text(body);
    // Not awaited: a notification server that is slow or missing must not hold anything up.
    g_dbus_connection_call(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", name ? name : "", 0u, identifier_.c_str(), summary.c_str(),
                      text.c_str(), nullptr, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return {};
  }

  std::filesystem::path downloads_dir() const override {
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      return special;
    }
    if (const char* home = g_getenv("HOME"); home && *home) {
      return std::filesystem::path(home) / "Downloads";
    }
    return std::filesystem::path(".") / "Downloads";
  }

  std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) override {
    if (!request.url.starts_with("https://")) {
      return std::unexpected("only https addresses are fetched: " + request.url);
    }
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    SoupSession* session =
        soup_session_new_with_options("timeout", static_cast<guint>(request.timeout.count()),
                                      "user-agent", request.user_agent.c_str(), nullptr);
    SoupMessage* message = soup_message_new("GET", request.url.c_str());
    if (!message) {
      g_object_unref(session);
      return std::unexpected("not a valid address: " + request.url);
    }
    if (!request.accept.empty()) {
      soup_message_headers_replace(soup_message_get_request_headers(message), "Accept",
                                   request.accept.c_str());
    }
    std::expected<HttpResponse, std::string> outcome = fetch(session, message, request, deadline);
    g_object_unref(message);
    g_object_unref(session);
    return outcome;
  }

  Result show_message(std::string_view title, std::string_view message) override {
    return run_on_main([title = std::string(title), text = std::string(message)] {
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                 GTK_BUTTONS_OK, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(dialog);
    });
  }

  std::expected<std::filesystem::path, std::string> executable_path() const override {
    if (const char* image = g_getenv("APPIMAGE"); image && *image) {
      return std::filesystem::path(image);
    }
    return executable_;
  }

  Result restart() override {
    auto path = executable_path();
    if (!path) return std::unexpected(path.error());
    std::vector<std::string> arguments = args_;
    if (arguments.empty()) arguments.push_back(path->string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Every descriptor we hold is close-on-exec, the session bus included, so the new image
    // starts as the only copy.
    ::execv(path->c_str(), argv.data());
    return std::unexpected("restart: "s + std::strerror(errno));
  }

  Result open_uri(std::string_view uri) override {
    return on_main_sync([&]() -> Result {
      GError* error = nullptr;
      std::string target(uri);
      if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected(message);
      }
      return {};
    });
  }

  Result set_launch_at_login(bool enabled) override {
    // A self-contained image starts from where $APPIMAGE says, not from its mount point.
    auto executable = executable_path();
    if (enabled && !executable) return std::unexpected(executable.error());
    const char* name = g_get_application_name();
    return autostart::set_enabled(g_get_user_config_dir(), identifier_, enabled,
                                  name ? name : identifier_, executable.value_or(""));
  }

  Result evaluate_script(std::string_view label, std::string_view source) override {
    return on_main_async(label, [script = std::string(source)](WebviewWindow& window) {
      webkit_web_view_evaluate_javascript(window.view, script.data(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

 private:
  static std::expected<HttpResponse, std::string> fetch(
      SoupSession* session, SoupMessage* message, const HttpRequest& request,
      std::chrono::steady_clock::time_point deadline) {
    GError* error = nullptr;
    GInputStream* stream = soup_session_send(session, message, nullptr, &error);
    if (!stream) return std::unexpected(take_error(error));
    HttpResponse response;
    std::string failure;
    // A redirect must not take us off HTTPS.
    if (g_strcmp0(g_uri_get_scheme(soup_message_get_uri(message)), "https") != 0) {
      failure = "redirected away from https";
    }
    response.status = static_cast<int>(soup_message_get_status(message));
    goffset length =
        soup_message_headers_get_content_length(soup_message_get_response_headers(message));
    if (length > 0) response.content_length = static_cast<std::size_t>(length);
    char buffer[65536];
    while (failure.empty()) {
      gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
      if (read < 0) {
        failure = take_error(error);
        break;
      }
      if (read == 0) break;
      response.body.append(buffer, static_cast<std::size_t>(read));
      if (request.max_bytes && response.body.size() > request.max_bytes) {
        failure = "the response is larger than " + std::to_string(request.max_bytes) + " bytes";
      } else if (std::chrono::steady_clock::now() > deadline) {
        failure = "timed out after " + std::to_string(request.timeout.count()) + " s";
      }
    }
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (!failure.empty()) return std::unexpected(failure);
    return response;
  }

  // Hands a finished jar operation's outcome to the ResultDone waiting in `data`, and frees it.
  static void report_result(gpointer data, bool done, GError* error) {
    std::unique_ptr<ResultDone> callback(static_cast<ResultDone*>(data));
    if (done) {
      (*callback)({});
    } else {
      (*callback)(std::unexpected(take_error(error)));
    }
  }

  static WebKitCookieManager* cookie_manager(WebviewWindow& window) {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(window.context));
  }

  static std::string no_window(std::string_view label) {
    return "no window labelled " + std::string(label);
  }

  WebviewWindow* find(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }

  // Runs `body` on the main thread and waits for its result.
  template <class Body>
  auto on_main_sync(Body&& body) -> decltype(body()) {
    using Value = decltype(body());
    if (is_main_thread()) return body();
    std::packaged_task<Value()> task(std::forward<Body>(body));
    auto result = task.get_future();
    if (!run_on_main([&task] { task(); })) {
      if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
        return {};
      } else {
        return std::unexpected("the event loop has ended"s);
      }
    }
    return result.get();
  }

  // Queues an operation on a window; from the main thread it runs at once.
  template <class Operation>
  Result on_main_async(std::string_view label, Operation operation) {
    if (is_main_thread()) {
      auto* window = find(label);
      if (!window) return std::unexpected(no_window(label));
      operation(*window);
      return {};
    }
    return run_on_main([this, name = std::string(label), operation]() mutable {
      if (auto* window = find(name)) operation(*window);
    });
  }

  static void apply_command(WebviewWindow& window, WindowCommand command) {
    switch (command) {
      case WindowCommand::show:
        gtk_widget_show(GTK_WIDGET(window.window));
        return;
      case WindowCommand::hide:
        gtk_widget_hide(GTK_WIDGET(window.window));
        return;
      case WindowCommand::minimize:
        gtk_window_iconify(window.window);
        return;
      case WindowCommand::unminimize:
        gtk_window_deiconify(window.window);
        return;
      case WindowCommand::maximize:
        gtk_window_maximize(window.window);
        return;
      case WindowCommand::unmaximize:
        gtk_window_unmaximize(window.window);
        return;
      case WindowCommand::present:
        present(window);
        return;
      case WindowCommand::focus:
        gtk_widget_grab_focus(GTK_WIDGET(window.view));
        present(window);
        return;
      case WindowCommand::destroy:
        gtk_widget_destroy(GTK_WIDGET(window.window));
        return;
    }
  }

  // Raising needs a timestamp the window manager believes, or it only flashes the window.
  static void present(WebviewWindow& window) {
    guint32 timestamp = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      timestamp = gdk_x11_get_server_time(gdk_window);
    }
    gtk_window_present_with_time(window.window, timestamp);
  }

  Result create_window(WebviewWindowSpec spec) {
    if (windows_.contains(spec.label)) {
      return std::unexpected("a window labelled " + spec.label + " already exists");
    }
    auto owned = std::make_unique<WebviewWindow>();
    WebviewWindow& entry = *owned;
    entry.owner = this;
    entry.label = spec.label;
    entry.handlers = std::move(spec.handlers);
    entry.assets = std::make_shared<AssetTable>(AssetTable{spec.asset_scheme, spec.assets});

    auto data_dir = spec.data_directory.string();
    auto cache_dir = (spec.data_directory / "cache").string();
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    auto cookie_file = (spec.data_directory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data_manager);
    if (!spec.asset_scheme.empty()) {
      auto* table = new std::shared_ptr<AssetTable>(entry.assets);
      webkit_web_context_register_uri_scheme(
          context, spec.asset_scheme.c_str(), serve_asset, table,
          [](gpointer data) { delete static_cast<std::shared_ptr<AssetTable>*>(data); });
      // Only the program's own pages may load them.
      webkit_security_manager_register_uri_scheme_as_local(
          webkit_web_context_get_security_manager(context), spec.asset_scheme.c_str());
    }

    WebKitSettings* settings = webkit_settings_new();
    if (!spec.user_agent.empty()) webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
    apply_rendering_mode(settings);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& script : spec.scripts) {
      std::string source(script.source);
      WebKitUserScript* user_script = webkit_user_script_new(
          source.c_str(),
          script.frames == ScriptFrames::all ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                             : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    }
    entry.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                     settings, "user-content-manager", content, nullptr));
    entry.context = context;
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &entry);
    g_object_unref(context);
    g_object_unref(settings);
    g_object_unref(content);

    entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_application_add_window(application_, entry.window);
    gtk_window_set_title(entry.window, spec.title.c_str());
    gtk_window_set_default_size(entry.window, spec.width, spec.height);
    gtk_window_set_resizable(entry.window, spec.resizable);
    gtk_window_set_decorated(entry.window, spec.decorations);
    if (GdkPixbuf* icon = pixbuf_from_png(spec.icon_png)) {
      gtk_window_set_icon(entry.window, icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
    gtk_widget_show(GTK_WIDGET(entry.view));

    g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_load_changed), &entry);
    g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
    g_signal_connect(entry.view, "create", G_CALLBACK(on_create), &entry);
    g_signal_connect(entry.view, "button-press-event", G_CALLBACK(on_button_press), &entry);
    g_signal_connect(entry.window, "delete-event", G_CALLBACK(on_delete), &entry);
    g_signal_connect(entry.window, "focus-in-event", G_CALLBACK(on_focus_in), &entry);
    g_signal_connect(entry.window, "focus-out-event", G_CALLBACK(on_focus_out), &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(on_destroy), &entry);

    if (!spec.initial_url.empty()) webkit_web_view_load_uri(entry.view, spec.initial_url.c_str());
    if (spec.visible) gtk_widget_show(GTK_WIDGET(entry.window));
    windows_.emplace(spec.label, std::move(owned));
    return {};
  }

  // Signal handlers, all on the main thread.

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    if (self->activated_) {
      if (self->hooks_.on_second_instance) self->hooks_.on_second_instance();
      return;
    }
    self->activated_ = true;
    // Hidden to the tray the program has no visible window, yet it keeps running.
    g_application_hold(G_APPLICATION(self->application_));
    if (self->hooks_.setup) {
      if (auto ready = self->hooks_.setup(); !ready) fault("Failed to setup app: " + ready.error());
    }
  }

  static gboolean on_exit_signal(gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    bool held = self->hooks_.on_exit_requested && self->hooks_.on_exit_requested();
    if (!held) self->exit(0);
    return G_SOURCE_CONTINUE;
  }

  static gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }

  static void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    LoadEvent load;
    if (event == WEBKIT_LOAD_STARTED) {
      load = LoadEvent::started;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      load = LoadEvent::finished;
    } else {
      return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    if (entry->handlers.on_page_load) entry->handlers.on_page_load(load, url);
    if (entry->owner->hooks_.on_page_load) {
      entry->owner->hooks_.on_page_load({entry->label, load, url});
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    auto& hooks = entry->owner->hooks_;
    if (hooks.on_link_activation && webkit_navigation_action_get_navigation_type(action) ==
                                        WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      guint modifiers = webkit_navigation_action_get_modifiers(action);
      LinkActivation link;
      link.url = url;
      link.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
      link.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
      link.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
      link.shift = (modifiers & GDK_SHIFT_MASK) != 0;
      link.alt = (modifiers & GDK_MOD1_MASK) != 0;
      link.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
      if (hooks.on_link_activation(link)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      if (entry->handlers.on_new_window) entry->handlers.on_new_window(url);
      return TRUE;
    }
    bool allow = !entry->handlers.on_navigation || entry->handlers.on_navigation(url);
    if (allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // A script's window.open arrives here rather than as a new-window decision. The webview never
  // gets a second view; the handler decides where the address goes instead. The pop-up blocker
  // stays on, so only opens that follow a user's click get this far.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (entry->handlers.on_new_window) entry->handlers.on_new_window(uri ? uri : "");
    return nullptr;
  }

  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS ||
        !entry->handlers.on_pointer_press) {
      return FALSE;
    }
    int double_click_ms = 400;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_ms,
                 nullptr);
    PointerPress press;
    press.x = event->x;
    press.y = event->y;
    press.width = gtk_widget_get_allocated_width(widget);
    press.height = gtk_widget_get_allocated_height(widget);
    press.zoom = webkit_web_view_get_zoom_level(entry->view);
    press.maximized = gtk_window_is_maximized(entry->window);
    // Counted here rather than from GDK's double-click events: a move drag started by the
    // first press takes the pointer away from us until it is released.
    press.double_click =
        entry->last_bar_press_time != 0 &&
        event->time - entry->last_bar_press_time <= static_cast<guint32>(double_click_ms);
    PointerAction action = entry->handlers.on_pointer_press(press);
    switch (action.kind) {
      case PointerAction::Kind::page:
        entry->last_bar_press_time = 0;
        return FALSE;
      case PointerAction::Kind::move:
        entry->last_bar_press_time = event->time;
        gtk_window_begin_move_drag(entry->window, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
        return TRUE;
      case PointerAction::Kind::toggle_maximize:
        entry->last_bar_press_time = 0;
        if (gtk_window_is_maximized(entry->window)) {
          gtk_window_unmaximize(entry->window);
        } else {
          gtk_window_maximize(entry->window);
        }
        return TRUE;
      case PointerAction::Kind::resize:
        entry->last_bar_press_time = 0;
        gtk_window_begin_resize_drag(
            entry->window, to_gdk_edge(action.edge), static_cast<gint>(event->button),
            static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    auto& hooks = entry->owner->hooks_;
    bool keep = hooks.on_window_event &&
                hooks.on_window_event({entry->label, WindowEventKind::close_requested, false});
    return keep ? TRUE : FALSE;
  }

  static void report_focus(WebviewWindow* entry, bool focused) {
    auto& hooks = entry->owner->hooks_;
    if (hooks.on_window_event) {
      hooks.on_window_event({entry->label, WindowEventKind::focus_changed, focused});
    }
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    report_focus(static_cast<WebviewWindow*>(data), true);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    report_focus(static_cast<WebviewWindow*>(data), false);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    g_signal_handlers_disconnect_by_data(entry->window, entry);
    g_signal_handlers_disconnect_by_data(entry->context, entry);
    auto& windows = entry->owner->windows_;
    auto found = windows.find(entry->label);
    if (found != windows.end()) windows.erase(found);  // frees entry: touch it no more
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* entry = static_cast<WebviewWindow*>(data);
    if (webkit_download_get_web_view(download) != entry->view) return;
    auto* state =
        new DownloadState{entry->handlers.on_download_requested,
                          entry->handlers.on_download_finished, std::nullopt, false, false};
    g_object_set_data_full(G_OBJECT(download), "sonalto-download", state,
                           [](gpointer each) { delete static_cast<DownloadState*>(each); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
  }

  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested,
                                        gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::optional<std::filesystem::path> destination;
    if (state->on_requested)
      destination = state->on_requested(suggested ? suggested : "", uri ? uri : "");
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

  static void on_download_failed(WebKitDownload*, GError*, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    state->failed = true;
    // Nothing half-written stays under the name the user would look for.
    if (state->destination) {
      std::error_code ignored;
      std::filesystem::remove(*state->destination, ignored);
    }
  }

  static void on_download_finished(WebKitDownload*, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    if (state->refused || !state->on_finished) return;
    state->on_finished(state->destination, !state->failed);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& table = **static_cast<std::shared_ptr<AssetTable>*>(data);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    for (const auto& asset : table.assets) {
      if (asset.path == path) {
        GInputStream* stream = g_memory_input_stream_new_from_data(
            asset.bytes.data(), static_cast<gssize>(asset.bytes.size()), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset.bytes.size()),
                                         asset.mime_type.c_str());
        g_object_unref(stream);
        return;
      }
    }
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s",
                                std::string(path).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  std::string identifier_;
  std::thread::id main_thread_;
  std::vector<std::string> args_;
  std::expected<std::filesystem::path, std::string> executable_;
  GtkApplication* application_ = nullptr;
  RunHooks hooks_;
  bool activated_ = false;
  std::atomic<bool> loop_ending_{false};
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  GDBusConnection* bus_ = nullptr;
  // Main thread only.
  std::map<std::string, std::unique_ptr<WebviewWindow>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<StatusNotifier>, std::less<>> tray_icons_;
};

}  // namespace

std::shared_ptr<Platform> make_platform(int argc, char** argv, std::string identifier,
                                        const std::string& display_name) {
  // The window class matches the desktop entry's name, so docks group the window under it.
  g_set_prgname(identifier.c_str());
  g_set_application_name(display_name.c_str());
  return std::make_shared<GtkPlatform>(argc, argv, std::move(identifier));
}

}  // namespace sonalto::platform::gtk
