// The platform over Qt 6 and QtWebEngine (Chromium) for the window and its webview, and over GIO
// for the rest of the desktop, as in the WebKitGTK build. This header names no Qt type, so main()
// can include it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

class QApplication;

namespace sonalto::platform::gio {
class GioEventLoop;
class GioApp;
class GioTrayHost;
class GioDesktop;
class GioHttp;
class GioMedia;
class GioNetworkMonitor;
}  // namespace sonalto::platform::gio

namespace sonalto::platform::qt {

class QtWindowSystem;

// One implementation of each concern. Not movable: the Platform it hands out refers to its parts.
struct QtPlatform {
  QtPlatform(int argc, char** argv, std::string id, std::unique_ptr<QApplication> qt);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  platform::Platform platform();
  // The program's data folder: <XDG data home>/<identifier>.
  std::expected<std::filesystem::path, std::string> user_data_dir() const;

  std::string identifier;
  std::vector<std::string> args;  // argv[0] first

 private:
  // Declared in the order they depend on each other; destroyed the other way round.
  std::unique_ptr<QApplication> qt_;
  std::unique_ptr<gio::GioEventLoop> loop_;
  std::unique_ptr<gio::GioApp> application_;
  std::unique_ptr<QtWindowSystem> windows_;
  std::unique_ptr<gio::GioTrayHost> tray_;
  std::unique_ptr<gio::GioDesktop> desktop_;
  std::unique_ptr<gio::GioHttp> http_;
  std::unique_ptr<gio::GioMedia> media_;
  std::unique_ptr<gio::GioNetworkMonitor> network_;
};

// `identifier` names the unique application on the session bus, the data folder and the window
// class; `display_name` is what the desktop shows. Call on the thread that will run the loop.
std::unique_ptr<QtPlatform> make_platform(int argc, char** argv, std::string identifier,
                                          const std::string& display_name);

}  // namespace sonalto::platform::qt
