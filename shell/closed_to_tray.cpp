/*
 * Builds the title and body of the closed-to-tray notice; only the title carries the given display
 * name.
 */
#include "shell/closed_to_tray.h"

namespace sonalto::shell {

ClosedToTrayNotice closed_to_tray_notice(std::string_view display_name) {
  std::string name(display_name);
  return {name + " keeps playing in the tray",
          "Its icon brings the window back. To quit, choose Quit in the icon's menu or press "
          "Ctrl+Q in the window."};
}

}  // namespace sonalto::shell
