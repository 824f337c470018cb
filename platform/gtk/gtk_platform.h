// The platform over GTK 3, WebKitGTK 4.1 and GLib: the one the program runs on. This header
// names no GTK type, so main() can include it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace sonalto::platform::gio {
class DesktopServices;
}  // namespace sonalto::platform::gio

namespace sonalto::platform::gtk {

class GtkWindowSystem;
class GtkDialogs;

// The shared desktop services with GTK's windows. Not movable: the Platform it hands out refers
// to its parts.
class GtkPlatform {
 public:
  GtkPlatform(int argc, char** argv, std::string identifier);
  ~GtkPlatform();
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  platform::Platform platform();
  gio::DesktopServices& services() { return *services_; }

 private:
  std::unique_ptr<gio::DesktopServices> services_;
  std::unique_ptr<GtkWindowSystem> windows_;
  std::unique_ptr<GtkDialogs> dialogs_;
};

// `identifier` names the unique application on the session bus, the data folder and the window
// class; `display_name` is what the desktop shows. Call on the thread that will run the loop.
std::unique_ptr<GtkPlatform> make_platform(int argc, char** argv, std::string identifier,
                                           const std::string& display_name);

}  // namespace sonalto::platform::gtk
