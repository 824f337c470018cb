// The desktop services both engines share, over GIO: the loop, the application and its single
// instance, the tray, the desktop (notifications, default handlers, login), HTTP, the media
// controls, the network and the keyring. An engine adds its window system and dialogs and hands
// out the Platform.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gio/application.h"
#include "platform/platform.h"

namespace sonalto::platform::gio {

class GioEventLoop;
class GioTrayHost;
class GioDesktop;
class GioHttp;
class GioMedia;
class GioNetworkMonitor;
class GioSecretStore;

class DesktopServices {
 public:
  // `identifier` names the application on the session bus and the data folder; the toolkit
  // lends its application object, loop and dialogs; `quit_toolkit_loop` ends a loop the toolkit
  // runs itself.
  DesktopServices(int argc, char** argv, std::string identifier, Toolkit toolkit,
                  std::function<void()> quit_toolkit_loop = {});
  // Stops HTTP and waits for the workers: none outlives the parts it uses.
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  // Every concern, with the engine's windows and dialogs.
  platform::Platform platform(WindowSystem& windows, Dialogs& dialogs);
  GioApp& application() { return *application_; }
  EventLoop& loop() { return *loop_; }
  // The program's data folder: <XDG data home>/<identifier>.
  std::expected<std::filesystem::path, std::string> user_data_dir() const;

  const std::string identifier;
  const std::vector<std::string> args;  // argv[0] first

 private:
  // Declared in the order they depend on each other; destroyed the other way round.
  std::unique_ptr<GioEventLoop> loop_;
  std::unique_ptr<GioApp> application_;
  std::unique_ptr<GioTrayHost> tray_;
  std::unique_ptr<GioDesktop> desktop_;
  std::unique_ptr<GioHttp> http_;
  std::unique_ptr<GioMedia> media_;
  std::unique_ptr<GioNetworkMonitor> network_;
  std::unique_ptr<GioSecretStore> secrets_;
};

}  // namespace sonalto::platform::gio
