#include "shell/chrome_command.h"

#include <array>
#include <utility>

namespace sonalto::shell {
namespace {

constexpr std::array<std::pair<std::string_view, ChromeCommand>, 4> k_commands = {{
    {"minimize", ChromeCommand::minimize},
    {"maximize", ChromeCommand::maximize},
    {"close", ChromeCommand::close},
    {"refresh", ChromeCommand::refresh},
}};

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

}  // namespace sonalto::shell
