#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include "platform/process.h"

#include "platform/gtk/application.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/event_loop.h"
#include "platform/gtk/http.h"
#include "platform/gtk/media.h"
#include "platform/gtk/network.h"
#include "platform/gtk/tray_icon.h"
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

}  // namespace

GtkPlatform::GtkPlatform(int argc, char** argv, std::string id)
    : identifier(std::move(id)),
      args(arguments(argc, argv)),
      loop_(std::make_unique<GtkEventLoop>()),
      application_(std::make_unique<GtkApp>(*loop_, identifier, args.empty() ? "" : args.front())),
      windows_(std::make_unique<GtkWindowSystem>(*application_)),
      tray_(std::make_unique<GtkTrayHost>(*application_, identifier)),
      desktop_(std::make_unique<GtkDesktop>(*application_, identifier, args)),
      http_(std::make_unique<GtkHttp>()),
      media_(std::make_unique<GtkMedia>(*application_, identifier)),
      network_(std::make_unique<GtkNetworkMonitor>()) {}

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

std::unique_ptr<GtkPlatform> make_gtk_platform(int argc, char** argv, std::string identifier,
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
