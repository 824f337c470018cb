// The platform over GTK 3, WebKitGTK 4.1 and GLib: the one the program runs on.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace sonalto::platform::gtk {

// `identifier` names the unique application on the session bus, the data folder and the window
// class; `display_name` is what the desktop shows.
std::shared_ptr<Platform> make_platform(int argc, char** argv, std::string identifier,
                                        const std::string& display_name);

}  // namespace sonalto::platform::gtk
