// Launch at login the freedesktop way: a desktop entry in the user's autostart folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sonalto::autostart {

// The path quoted for an Exec key: reserved characters escaped, then escaped again as a
// desktop entry string.
std::string quote_exec_argument(std::string_view argument);

std::string entry_text(std::string_view name, const std::filesystem::path& executable,
                       std::string_view icon);

// Writes or removes `<config_home>/autostart/<identifier>.desktop`.
std::expected<void, std::string> set_enabled(const std::filesystem::path& config_home,
                                             std::string_view identifier, bool enabled,
                                             std::string_view name,
                                             const std::filesystem::path& executable);

}  // namespace sonalto::autostart
