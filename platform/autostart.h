// Launch at login the freedesktop way: a desktop entry in the user's autostart folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sonalto::autostart {

// A start at login is a start into the tray: the entry passes this, and a start from the
// application menu, without it, shows the window.
inline constexpr std::string_view k_start_minimised_argument = "--start-minimised";
// Where every session finds programs: a program there is started by name, so the entry outlives
// a package update that moves nothing; anywhere else it is started by its full path.
inline constexpr std::string_view k_default_path_folders[] = {"/usr/local/bin", "/usr/bin", "/bin"};

// The path quoted for an Exec key: reserved characters escaped, then escaped again as a
// desktop entry string.
std::string quote_exec_argument(std::string_view argument);

// The Exec value that starts `executable` at login.
std::string exec_value(const std::filesystem::path& executable);

std::string entry_text(std::string_view name, const std::filesystem::path& executable,
                       std::string_view icon);

// Writes or removes `<config_home>/autostart/<identifier>.desktop`.
std::expected<void, std::string> set_enabled(const std::filesystem::path& config_home,
                                             std::string_view identifier, bool enabled,
                                             std::string_view name,
                                             const std::filesystem::path& executable);

}  // namespace sonalto::autostart
