#include "shell/navigation.h"

#include "shell/chrome_command.h"

namespace sonalto::shell {

bool on_navigation(const App& app, const SharedHomeUrl& home, const std::string& url) {
  if (auto command = chrome_command_of(url)) {
    perform_chrome_command(app, *command, home->get());
    return false;
  }
  return true;
}

void on_new_window(const App& app, const SharedHomeUrl& home, const std::string& url) {
  if (auto command = chrome_command_of(url)) {
    perform_chrome_command(app, *command, home->get());
  }
}

}  // namespace sonalto::shell
