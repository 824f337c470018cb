#include "shell/chrome_command.h"

#include <array>
#include <utility>

#include "platform/process.h"
#include "tray/window_state.h"

namespace sonalto::shell {
namespace {

constexpr std::array<std::pair<std::string_view, ChromeCommand>, 4> k_commands = {{
    {"minimize", ChromeCommand::minimize},
    {"maximize", ChromeCommand::maximize},
    {"close", ChromeCommand::close},
    {"refresh", ChromeCommand::refresh},
}};

void minimize_or_toggle_maximize(const App& app, ChromeCommand command) {
  auto& platform = app.platform();
  constexpr std::string_view k_main = "main";
  if (!platform.has_window(k_main)) return;
  // Window errors are dropped: the window may be going away under us.
  if (command == ChromeCommand::minimize) {
    (void)platform.window_command(k_main, platform::WindowCommand::minimize);
    return;
  }
  auto maximized = platform.is_maximized(k_main);
  auto next = (maximized && *maximized) ? platform::WindowCommand::unmaximize
                                        : platform::WindowCommand::maximize;
  (void)platform.window_command(k_main, next);
}

}  // namespace

std::optional<ChromeCommand> chrome_command_of(const url::Url& url) {
  std::string_view path = url.path;
  auto at = path.find(k_chrome_path_marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(at + k_chrome_path_marker.size());
  name = name.substr(0, name.find('/'));
  for (const auto& [text, command] : k_commands) {
    if (name == text) return command;
  }
  return std::nullopt;
}

std::optional<ChromeCommand> chrome_command_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  return chrome_command_of(*parsed);
}

void perform_chrome_command(const App& app, ChromeCommand command, const url::Url& home) {
  switch (command) {
    case ChromeCommand::refresh: {
      // Never navigate from inside the navigation callback that brought us here.
      auto started = app.platform().spawn("", [app, target = home.serialize()] {
        if (!app.platform().has_window("main")) return;
        (void)app.platform().navigate("main", target);
      });
      if (!started) fault("failed to spawn thread");
      return;
    }
    case ChromeCommand::close: {
      auto queued = app.platform().run_on_main([app] { tray::hide_main_window_now(app); });
      if (!queued) tray::hide_main_window_now(app);
      return;
    }
    case ChromeCommand::minimize:
    case ChromeCommand::maximize:
      // A queueing failure means the loop is ending; the command no longer matters.
      (void)app.platform().run_on_main(
          [app, command] { minimize_or_toggle_maximize(app, command); });
      return;
  }
}

}  // namespace sonalto::shell
