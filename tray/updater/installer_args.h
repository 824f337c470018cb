// The command lines a Windows release hands its installer: NSIS and MSI parameter lists and the
// Windows quoting of the program's own arguments, which the installer passes on when it relaunches
// the program.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::updater {

enum class InstallMode { basic_ui, quiet, passive };

// "basicUi", "quiet" or "passive". Error:
//   "unknown install mode `<text>`; expected `basicUi`, `quiet` or `passive`"
std::expected<InstallMode, std::string> parse_install_mode(std::string_view text);

// By the rules CommandLineToArgvW reads: an argument that is empty or holds a space, a tab or "/"
// is enclosed in double quotes, with its trailing backslashes doubled before the closing quote.
// A double quote inside is always preceded by a backslash and the backslashes in front of it are
// doubled, enclosed or not, so that every argument arrives unchanged.
std::string quote_windows_argument(std::string_view argument);

// The mode switches ("/P" "/R" passive, "/S" "/R" quiet, none for basicUi), "/UPDATE", "/ARGS",
// `program_arguments` without the first (the program path), each quoted, then `installer_args`
// as configured.
std::vector<std::string> nsis_parameters(InstallMode mode,
                                         std::span<const std::string> program_arguments,
                                         std::span<const std::string> installer_args);

// "/i", the package path (quoted like an argument), "/passive" | "/quiet" | "/qb+",
// "/promptrestart", `installer_args`, "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="…". The property
// holds the program's arguments without the first, each quoted as above and joined by spaces,
// with every double quote then doubled, since msiexec reads "" inside a quoted property value as
// one literal quote: ["a b"] gives LAUNCHAPPARGS="""a b""".
std::vector<std::string> msi_parameters(InstallMode mode, std::string_view package_path,
                                        std::span<const std::string> program_arguments,
                                        std::span<const std::string> installer_args);

// The parameters as one text, joined by single spaces.
std::string join_parameters(std::span<const std::string> parameters);

}  // namespace sonalto::updater
