// Installing a verified release on this system: the running executable, or the self-contained
// image it came from, is replaced in one rename by the signed package's program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "tray/updater/manifest.h"

namespace sonalto::updater {

inline constexpr std::size_t k_max_package_bytes = 512u << 20;
inline constexpr std::chrono::minutes k_download_timeout{10};

// Downloads, verifies and puts the release in place; the caller restarts the program.
// `target` is the program file to replace; `public_key` the release key (base64 of the .pub).
std::expected<void, std::string> install_release(platform::Http& http,
                                                 const std::filesystem::path& target,
                                                 std::string_view public_key,
                                                 const Release& release);

// The program inside a verified package: an executable for this system, or one in a ZIP.
std::expected<std::string, std::string> program_from_package(std::string_view package,
                                                             std::string_view program_name);

// Replaces `target` atomically: a new file beside it, synced, then renamed over it.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes);

}  // namespace sonalto::updater
