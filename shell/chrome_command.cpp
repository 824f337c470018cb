/*
 * Turns the text of a page message into a title-bar command by exact lookup, and paces such
 * commands with a token bucket that refills with elapsed time.
 */
#include "shell/chrome_command.h"

#include <algorithm>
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
  if (last_) {
    // With 250 ms spacing, 500 ms since the last call earns 2 tokens; the cap of 4 keeps a long
    // idle from saving up more.
    auto earned = std::chrono::duration<double>(now - *last_) / k_command_spacing;
    tokens_ = std::min<double>(k_command_burst, tokens_ + earned);
  }
  last_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace sonalto::shell
