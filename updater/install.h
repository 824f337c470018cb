// Installing a verified release on this system: the file the program runs from is replaced in one
// rename by the signed package, which is the program.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "updater/manifest.h"

namespace sonalto::updater {

inline constexpr std::size_t k_max_package_bytes = 512u << 20;
inline constexpr std::chrono::minutes k_download_timeout{10};

// What an installation touches: the program file and the record of the last installation.
struct InstallPlaces {
  std::filesystem::path program;
  std::filesystem::path record;
};

// Whether this user may put files in `folder` and rename them there, or what stands in the way:
// "<folder> is not writable by you: <reason>". Asked with the process's effective ids, as the
// write itself will be; the superuser passes everywhere but on a read-only file system.
std::expected<void, std::string> folder_writable(const std::filesystem::path& folder);
using FolderCheck = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Fails, saying why, when this user may not replace the program in its folder (a copy installed
// for all users, a read-only folder).
std::expected<InstallPlaces, std::string> install_places(
    const std::expected<std::filesystem::path, std::string>& program,
    const std::filesystem::path& data_dir, const FolderCheck& writable = folder_writable);

// `release` was the last one installed and its program is the one on disk, yet this program
// reports an older version: the release's program does not say what it is.
bool installed_but_not_running(const InstallPlaces& places, const Release& release);

// Downloads and verifies the package, remembers it and puts it in place; nothing is written
// before the signature and the signed version hold. The caller restarts the program.
// `public_key` is the release key (base64 of the .pub file).
std::expected<void, std::string> install_release(platform::Http& http, std::string_view public_key,
                                                 const InstallPlaces& places,
                                                 const Release& release);

}  // namespace sonalto::updater
