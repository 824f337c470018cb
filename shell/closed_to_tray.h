// What the user is told, once, the first time closing the window leaves the program running in
// the tray: closing is not quitting.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell {

struct ClosedToTrayNotice {
  std::string title;
  std::string body;
};

ClosedToTrayNotice closed_to_tray_notice(std::string_view display_name);

}  // namespace sonalto::shell
