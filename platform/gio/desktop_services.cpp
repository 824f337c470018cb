/*
 * Builds the GIO services in dependency order, owns them, and lends them out together as one
 * Platform. The loop comes first and the application is built on it; the tray, desktop and media
 * parts in turn take the application. Shutdown begins with HTTP and the workers, while every
 * service still exists.
 */
#include "platform/gio/desktop_services.h"

#include "platform/gio/desktop.h"
#include "platform/gio/event_loop.h"
#include "platform/gio/http.h"
#include "platform/gio/media.h"
#include "platform/gio/network.h"
#include "platform/gio/secret_store.h"
#include "platform/gio/tray_icon.h"

namespace sonalto::platform::gio {

// `id` is moved from at once, so the parts are given the member `identifier`, which is declared
// ahead of them and already set. An argc of 0 gives the application an empty program name.
DesktopServices::DesktopServices(int argc, char** argv, std::string id, Toolkit toolkit,
                                 std::function<void()> quit_toolkit_loop)
    : identifier(std::move(id)),
      args(argv, argv + argc),
      loop_(std::make_unique<GioEventLoop>(std::move(quit_toolkit_loop))),
      application_(std::make_unique<GioApp>(*loop_, std::move(toolkit), identifier,
                                            args.empty() ? "" : args.front())),
      tray_(std::make_unique<GioTrayHost>(*application_, identifier)),
      desktop_(std::make_unique<GioDesktop>(*application_, identifier, args)),
      http_(std::make_unique<GioHttp>()),
      media_(std::make_unique<GioMedia>(*application_, identifier)),
      network_(std::make_unique<GioNetworkMonitor>()),
      secrets_(std::make_unique<GioSecretStore>()) {}

DesktopServices::~DesktopServices() {
  // A worker's network request fails at once, and it is waited for.
  http_->stop();
  // Has to finish in this body: the members are destroyed right after it, and a worker may still
  // be using them.
  loop_->join_workers();
}

platform::Platform DesktopServices::platform(WindowSystem& windows, Dialogs& dialogs) {
  return {*application_, *loop_,  windows,   *tray_,    *desktop_,
          *http_,        *media_, *network_, *secrets_, dialogs};
}

// Only puts the path together and does not create the folder: a base of /home/me/.local/share with
// the identifier "app" gives /home/me/.local/share/app.
std::expected<std::filesystem::path, std::string> DesktopServices::user_data_dir() const {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::unexpected(std::string("no user data directory"));
  return std::filesystem::path(base) / identifier;
}

}  // namespace sonalto::platform::gio
