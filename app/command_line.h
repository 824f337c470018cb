// The command line, after GNU conventions: --help, --version and --start-minimised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonalto::app {

struct CommandLine {
  enum class Action { run, help, version, error } action = Action::run;
  bool start_minimised = false;
  // What to print: the usage, the version line, or the error with its hint.
  std::string text;
  int exit_code = 0;
};

// `args` starts with the program's name.
CommandLine parse_command_line(const std::vector<std::string>& args, std::string_view display_name,
                               std::string_view version);

}  // namespace sonalto::app
