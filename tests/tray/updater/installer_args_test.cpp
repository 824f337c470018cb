/*
 * Tests how installer command lines are built for NSIS and MSI packages, and how install mode
 * names are parsed. Single arguments are checked twice: against the expected quoted text, and by
 * splitting that text again with a small model of the Windows rules. The NSIS and MSI tests
 * compare the whole joined parameter text, so order and spacing count as well as quoting.
 */
#include "tray/updater/installer_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonalto::updater {
namespace {

// How a Windows program splits its command line (CommandLineToArgvW, as Microsoft documents it):
// space and tab separate arguments outside quotes; 2n backslashes before a quote give n and the
// quote toggles quoting; 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      // Blanks in a row, or at the start, find no argument open and so add no empty ones.
      if (in_argument) arguments.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before it collects the next
      // argument.
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    // Set before the character is examined, so that a bare pair of quotes still counts as an
    // argument, an empty one.
    in_argument = true;
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\')
        ++n, ++i;
      // The run is counted first because its meaning depends on what follows. Three backslashes
      // and a quote give one backslash and a literal quote; two and a quote give one backslash and
      // leave the quote for the next turn, where it toggles quoting.
      if (i < line.size() && line[i] == '"') {
        current.append(n / 2, '\\');
        if (n % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else {
      current += c;
    }
    ++i;
  }
  // The last argument has no blank after it to end it, so it is added here.
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

TEST(InstallerArgsQuote, FollowsWindowsRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"--start-minimised", "--start-minimised"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/S", R"("/S")"},
      {"https://x/y", R"("https://x/y")"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b c)", R"("a\\\\\"b c")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(\)", R"(\)"},
  };
  for (const auto& [argument, expected] : cases) {
    SCOPED_TRACE(argument);
    const std::string quoted = quote_windows_argument(argument);
    EXPECT_EQ(quoted, expected);
    // The leading word shows that the argument stays separate from its neighbour, and that an
    // empty argument comes back as an element instead of vanishing.
    EXPECT_EQ(split_windows_command_line("prog " + quoted),
              (std::vector<std::string>{"prog", argument}));
  }
}

TEST(InstallerArgsNsis, BuildsParameterText) {
  struct Case {
    InstallMode mode;
    std::vector<std::string> program_arguments;
    std::vector<std::string> installer_args;
    std::string expected;
  };
  // The first program argument is the program itself and is left out of the text. /ARGS stays even
  // when nothing follows it. The installer's own arguments come last and unquoted, so
  // /D=C:\Sonalto appears bare although /flag among the program arguments is quoted.
  const Case cases[] = {
      {InstallMode::passive,
       {R"(C:\Sonalto\sonalto.exe)", "--start-minimised"},
       {},
       "/P /R /UPDATE /ARGS --start-minimised"},
      {InstallMode::quiet,
       {"sonalto.exe", "--start-minimised"},
       {},
       "/S /R /UPDATE /ARGS --start-minimised"},
      {InstallMode::basic_ui,
       {"sonalto.exe", "--start-minimised"},
       {},
       "/UPDATE /ARGS --start-minimised"},
      {InstallMode::passive, {"sonalto.exe"}, {}, "/P /R /UPDATE /ARGS"},
      {InstallMode::passive, {}, {}, "/P /R /UPDATE /ARGS"},
      {InstallMode::passive,
       {"sonalto.exe", "two words", "/flag", ""},
       {},
       R"(/P /R /UPDATE /ARGS "two words" "/flag" "")"},
      {InstallMode::quiet,
       {"sonalto.exe", "x"},
       {"/D=C:\\Sonalto", "/NCRC"},
       R"(/S /R /UPDATE /ARGS x /D=C:\Sonalto /NCRC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(join_parameters(nsis_parameters(c.mode, c.program_arguments, c.installer_args)),
              c.expected);
  }
}

TEST(InstallerArgsMsi, BuildsParameterText) {
  struct Case {
    InstallMode mode;
    std::string path;
    std::vector<std::string> program_arguments;
    std::vector<std::string> installer_args;
    std::string expected;
  };
  const std::string path = R"(C:\Temp\sonalto.msi)";
  // Program arguments are quoted one by one, joined, and then placed inside a quoted property,
  // where each quote is doubled. So q"t becomes q\"t and then q\""t. Installer arguments go before
  // the two launch properties, and the launch arguments are written as "" when there are none.
  const Case cases[] = {
      {InstallMode::passive,
       path,
       {"sonalto.exe", "--start-minimised"},
       {},
       R"(/i C:\Temp\sonalto.msi /passive /promptrestart AUTOLAUNCHAPP=True )"
       R"(LAUNCHAPPARGS="--start-minimised")"},
      {InstallMode::quiet,
       path,
       {"sonalto.exe"},
       {},
       R"(/i C:\Temp\sonalto.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {InstallMode::basic_ui,
       R"(C:\Users\Ann Lee\Temp\sonalto.msi)",
       {"sonalto.exe", "a", "b"},
       {"/norestart", "ALLUSERS=2"},
       R"(/i "C:\Users\Ann Lee\Temp\sonalto.msi" /qb+ /promptrestart /norestart ALLUSERS=2 )"
       R"(AUTOLAUNCHAPP=True LAUNCHAPPARGS="a b")"},
      {InstallMode::passive,
       path,
       {"sonalto.exe", "a b", R"(q"t)", "/x"},
       {},
       R"(/i C:\Temp\sonalto.msi /passive /promptrestart AUTOLAUNCHAPP=True )"
       R"(LAUNCHAPPARGS="""a b"" q\""t ""/x""")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(
        join_parameters(msi_parameters(c.mode, c.path, c.program_arguments, c.installer_args)),
        c.expected);
  }
}

TEST(InstallerArgsMode, ParsesConfiguredNames) {
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::passive);
  EXPECT_EQ(parse_install_mode("quiet"), InstallMode::quiet);
  EXPECT_EQ(parse_install_mode("basicUi"), InstallMode::basic_ui);
  // Matching is case-sensitive, and the enumerator's spelling basic_ui is not a configured name.
  // The error repeats the rejected text, even when it is empty.
  for (const std::string text : {"", "Passive", "basicui", "basic_ui"}) {
    EXPECT_EQ(parse_install_mode(text).error(),
              "unknown install mode `" + text + "`; expected `basicUi`, `quiet` or `passive`");
  }
}

}  // namespace
}  // namespace sonalto::updater
