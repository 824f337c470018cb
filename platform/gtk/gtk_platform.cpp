#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include "platform/process.h"

#include "platform/gio/application.h"
#include "platform/gio/desktop.h"
#include "platform/gio/event_loop.h"
#include "platform/gio/http.h"
#include "platform/gio/media.h"
#include "platform/gio/network.h"
#include "platform/gio/tray_icon.h"
#include "platform/gtk/window.h"

namespace sonalto::platform::gtk {
namespace {

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  return args;
}

gio::Toolkit gtk_toolkit() {
  return {
      .make_application =
          [](const char* identifier, GApplicationFlags flags) {
            return G_APPLICATION(gtk_application_new(identifier, flags));
          },
      .run_loop = {},
      .launch_context =
          [] {
            GdkDisplay* display = gdk_display_get_default();
            return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                           : g_app_launch_context_new();
          },
      .show_message =
          [](std::string_view title, std::string_view message) {
            std::string text(message);
            GtkWidget* dialog =
                gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                       GTK_BUTTONS_OK, "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
            g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(dialog);
          },
      .has_theme_icon =
          [](const std::string& name) {
            return gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str()) != FALSE;
          },
  };
}

}  // namespace

GtkPlatform::GtkPlatform(int argc, char** argv, std::string id)
    : identifier(std::move(id)),
      args(arguments(argc, argv)),
      loop_(std::make_unique<gio::GioEventLoop>()),
      application_(std::make_unique<gio::GioApp>(*loop_, gtk_toolkit(), identifier,
                                                 args.empty() ? "" : args.front())),
      windows_(std::make_unique<GtkWindowSystem>(*application_)),
      tray_(std::make_unique<gio::GioTrayHost>(*application_, identifier)),
      desktop_(std::make_unique<gio::GioDesktop>(*application_, identifier, args)),
      http_(std::make_unique<gio::GioHttp>()),
      media_(std::make_unique<gio::GioMedia>(*application_, identifier)),
      network_(std::make_unique<gio::GioNetworkMonitor>()) {}

GtkPlatform::~GtkPlatform() {
  // No worker outlives the parts it uses: its network request fails at once, and it is waited for.
  http_->stop();
  loop_->join_workers();
}

platform::Platform GtkPlatform::platform() {
  return {*application_, *loop_, *windows_, *tray_, *desktop_, *http_, *media_, *network_};
}

std::expected<std::filesystem::path, std::string> GtkPlatform::user_data_dir() const {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::unexpected(std::string("no user data directory"));
  return std::filesystem::path(base) / identifier;
}

std::unique_ptr<GtkPlatform> make_platform(int argc, char** argv, std::string identifier,
                                           const std::string& display_name) {
  // The window class matches the desktop entry's name, so docks group the window under it.
  g_set_prgname(identifier.c_str());
  g_set_application_name(display_name.c_str());
  // Without a display GTK would warn and end the process with its own code.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    fault("no display could be opened (DISPLAY=" + std::string(x11 ? x11 : "") +
          ", WAYLAND_DISPLAY=" + std::string(wayland ? wayland : "") + ")");
  }
  return std::make_unique<GtkPlatform>(argc, argv, std::move(identifier));
}

}  // namespace sonalto::platform::gtk
