// The platform over Qt 6 and QtWebEngine (Chromium) for the window and its webview, and over GIO
// for the rest of the desktop, as in the WebKitGTK build. This header names no Qt type, so main()
// can include it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

class QApplication;

namespace sonalto::platform::gio {
class DesktopServices;
}  // namespace sonalto::platform::gio

namespace sonalto::platform::qt {

class QtWindowSystem;
class QtDialogs;

// The shared desktop services with Qt's windows, in Qt's application. Not movable: the Platform
// it hands out refers to its parts.
class QtPlatform {
 public:
  QtPlatform(int argc, char** argv, std::string identifier, std::unique_ptr<QApplication> qt);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  platform::Platform platform();
  gio::DesktopServices& services() { return *services_; }

 private:
  // Declared in the order they depend on each other; destroyed the other way round.
  std::unique_ptr<QApplication> qt_;
  std::unique_ptr<gio::DesktopServices> services_;
  std::unique_ptr<QtWindowSystem> windows_;
  std::unique_ptr<QtDialogs> dialogs_;
};

// `identifier` names the unique application on the session bus, the data folder and the window
// class; `display_name` is what the desktop shows. Call on the thread that will run the loop.
std::unique_ptr<QtPlatform> make_platform(int argc, char** argv, std::string identifier,
                                          const std::string& display_name);

}  // namespace sonalto::platform::qt
