/*
 * Turns the argument list into one decision: run the program, or give back a text to print and an
 * exit code. Arguments are read left to right, and the first one other than --start-minimised
 * settles the result, so "--help --bogus" gives the help with code 0 while "--bogus --help" is an
 * error with code 2. Nothing is printed here; the caller picks the stream from the action.
 */
#include "app/command_line.h"

namespace sonalto::app {
namespace {

// GNU programs exit 2 on a usage error.
constexpr int k_usage_error = 2;

std::string usage(std::string_view program, std::string_view display_name) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]...\n";
  text += "Starts " + std::string(display_name) +
          ", or brings the window of the copy already running to the front.\n\n";
  text += "      --start-minimised  start hidden in the tray\n";
  text += "      --help             display this help and exit\n";
  text += "      --version          output version information and exit\n";
  return text;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, std::string_view display_name,
                               std::string_view version) {
  // front() on an empty vector is undefined, so an empty list gets a fixed name.
  std::string program = args.empty() ? "sonalto" : args.front();
  // "/usr/bin/sonalto" becomes "sonalto"; a name without a slash stays whole.
  if (auto slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
  CommandLine line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& argument = args[i];
    if (argument == "--help")
      return {CommandLine::Action::help, false, usage(program, display_name), 0};
    if (argument == "--version") {
      return {CommandLine::Action::version, false,
              std::string(display_name) + " " + std::string(version) + "\n", 0};
    }
    if (argument == "--start-minimised") {
      line.start_minimised = true;
      continue;
    }
    // Options match as whole strings, so "--start-minimised=1" ends up here too.
    std::string error = argument.starts_with("-")
                            ? program + ": unrecognized option '" + argument + "'\n"
                            : program + ": unexpected argument '" + argument + "'\n";
    error += "Try '" + program + " --help' for more information.\n";
    return {CommandLine::Action::error, false, std::move(error), k_usage_error};
  }
  return line;
}

}  // namespace sonalto::app
