/*
 * Checks parse_command_line against a table of argument lists, comparing the chosen action, the
 * minimised flag, the exit code and a piece of the text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace sonalto::app {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, FollowsGnuConventions) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool start_minimised;
    int exit_code;
    std::string text_contains;
  };
  // Two rows pin down precedence. Help after --start-minimised leaves the flag false, and an
  // unknown option followed by --help is still an error, with exit code 2. The first element is
  // the program name, and messages say "sonalto" even when it was given as a full path.
  const std::vector<Case> cases = {
      {{"/usr/bin/sonalto"}, Action::run, false, 0, ""},
      {{"sonalto", "--start-minimised"}, Action::run, true, 0, ""},
      {{"sonalto", "--version"}, Action::version, false, 0, "Sonalto 2.0.6\n"},
      {{"/usr/bin/sonalto", "--help"}, Action::help, false, 0, "Usage: sonalto [OPTION]..."},
      {{"sonalto", "--start-minimised", "--help"}, Action::help, false, 0, "--start-minimised"},
      {{"sonalto", "--frobnicate"},
       Action::error,
       false,
       2,
       "sonalto: unrecognized option '--frobnicate'\nTry 'sonalto --help' for more information.\n"},
      {{"sonalto", "-x", "--help"}, Action::error, false, 2, "unrecognized option '-x'"},
      {{"sonalto", "music.orchard.com"}, Action::error, false, 2, "unexpected argument"},
  };
  for (const auto& each : cases) {
    auto line = parse_command_line(each.args, "Sonalto", "2.0.6");
    SCOPED_TRACE(each.args.back());
    EXPECT_EQ(line.action, each.action);
    EXPECT_EQ(line.start_minimised, each.start_minimised);
    EXPECT_EQ(line.exit_code, each.exit_code);
    // An empty text_contains is found in any string, so the run rows put no demand on the text.
    EXPECT_NE(line.text.find(each.text_contains), std::string::npos) << line.text;
  }
}

}  // namespace
}  // namespace sonalto::app
