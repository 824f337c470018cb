#include "shell/chrome_command.h"

#include <array>
#include <utility>

namespace sonalto::shell {

std::optional<ChromeCommand> chrome_command_named(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, ChromeCommand>, 4> k_commands = {{
      {"minimize", ChromeCommand::minimize},
      {"maximize", ChromeCommand::maximize},
      {"close", ChromeCommand::close},
      {"refresh", ChromeCommand::refresh},
  }};
  for (const auto& [text, command] : k_commands) {
    if (name == text) return command;
  }
  return std::nullopt;
}

bool CommandPace::admit(Clock::time_point now) {
  if (last_ && now - *last_ < k_command_spacing) return false;
  last_ = now;
  return true;
}

}  // namespace sonalto::shell
