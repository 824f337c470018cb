/*
 * Builds the parameter lists for the two kinds of Windows installer and quotes the arguments the
 * program gets back when it is relaunched. Both builders choose switches by mode, pass the
 * program's arguments through quote_windows_argument and add the configured installer arguments
 * unquoted, so those must come ready for the command line. join_parameters makes one text of a
 * list and quotes nothing itself.
 */
#include "tray/updater/installer_args.h"

#include "tray/updater/excerpt.h"

namespace sonalto::updater {
namespace {

// Starts at 1 to leave out the program's own path; an empty list gives an empty result.
std::vector<std::string> quoted_arguments(std::span<const std::string> program_arguments) {
  std::vector<std::string> quoted;
  for (std::size_t i = 1; i < program_arguments.size(); ++i) {
    quoted.push_back(quote_windows_argument(program_arguments[i]));
  }
  return quoted;
}

}  // namespace

// The match is exact, so "Quiet" is refused.
std::expected<InstallMode, std::string> parse_install_mode(std::string_view text) {
  if (text == "basicUi") return InstallMode::basic_ui;
  if (text == "quiet") return InstallMode::quiet;
  if (text == "passive") return InstallMode::passive;
  return std::unexpected("unknown install mode `" + escaped_excerpt(text) +
                         "`; expected `basicUi`, `quiet` or `passive`");
}

std::string quote_windows_argument(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string::npos;
  std::string out;
  if (enclose) out += '"';
  // Backslashes are held back until the next character shows what they mean. One backslash before
  // a quote comes out as 1 * 2 + 1 = 3 backslashes and the quote; one before a letter stays one.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only in front of a quote: there each stands for half of a pair.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::vector<std::string> nsis_parameters(InstallMode mode,
                                         std::span<const std::string> program_arguments,
                                         std::span<const std::string> installer_args) {
  std::vector<std::string> parameters;
  switch (mode) {
    case InstallMode::passive:
      parameters = {"/P", "/R"};
      break;
    case InstallMode::quiet:
      parameters = {"/S", "/R"};
      break;
    case InstallMode::basic_ui:
      break;
  }
  parameters.emplace_back("/UPDATE");
  parameters.emplace_back("/ARGS");
  for (std::string& argument : quoted_arguments(program_arguments)) {
    parameters.push_back(std::move(argument));
  }
  // Passive mode with the program arguments app and x and the installer argument /D gives /P /R
  // /UPDATE /ARGS x /D.
  parameters.insert(parameters.end(), installer_args.begin(), installer_args.end());
  return parameters;
}

std::vector<std::string> msi_parameters(InstallMode mode, std::string_view package_path,
                                        std::span<const std::string> program_arguments,
                                        std::span<const std::string> installer_args) {
  std::vector<std::string> parameters = {"/i", quote_windows_argument(package_path)};
  switch (mode) {
    case InstallMode::passive:
      parameters.emplace_back("/passive");
      break;
    case InstallMode::quiet:
      parameters.emplace_back("/quiet");
      break;
    case InstallMode::basic_ui:
      parameters.emplace_back("/qb+");
      break;
  }
  parameters.emplace_back("/promptrestart");
  parameters.insert(parameters.end(), installer_args.begin(), installer_args.end());
  parameters.emplace_back("AUTOLAUNCHAPP=True");

  // Quoting for the program comes first and doubling for msiexec second; the other way round,
  // quoting would put backslashes before the doubled quotes. The arguments x and a b give
  // LAUNCHAPPARGS="x ""a b""", and no arguments give LAUNCHAPPARGS="".
  const std::string joined = join_parameters(quoted_arguments(program_arguments));
  std::string property = "LAUNCHAPPARGS=\"";
  for (const char c : joined) {
    if (c == '"') property += '"';
    property += c;
  }
  property += '"';
  parameters.push_back(std::move(property));
  return parameters;
}

std::string join_parameters(std::span<const std::string> parameters) {
  std::string text;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ' ';
    text += parameters[i];
  }
  return text;
}

}  // namespace sonalto::updater
