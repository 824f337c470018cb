// What the updater last installed, kept in the data folder so that a release whose program
// still reports the old version is never installed again and again.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"

namespace sonalto::updater {

inline constexpr std::string_view k_installed_file = "update.json";
// A record is a few dozen bytes; anything much larger is not ours.
inline constexpr std::size_t k_max_installed_bytes = 4096;

struct InstalledRelease {
  std::string version;  // as the release named it, in semantic-version form
  std::string sha256;   // of the program put in place, 64 lower-case hex digits

  friend bool operator==(const InstalledRelease&, const InstalledRelease&) = default;
};

// Lower-case hex of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// {"version": "...", "sha256": "..."}. Errors: "not a record of an installed release".
std::string installed_to_json(const InstalledRelease& record);
std::expected<InstalledRelease, std::string> installed_from_json(std::string_view text);

// Nullopt when there is no record, or one that cannot be read: a missing record only allows
// one more installation, never a second one of the same release (that is what the hash of the
// program on disk is compared for).
std::optional<InstalledRelease> read_installed(const std::filesystem::path& path);
// Crash-safe: the old record or the new one, whole.
std::expected<void, std::string> write_installed(const std::filesystem::path& path,
                                                 const InstalledRelease& record);

// True when `offered` is the release installed last and its program is still the one on disk,
// so that the running program, which reports an older version, came from it: installing it once
// more would restart into the same old version for ever. `program_sha256` hashes the program on
// disk and is called only when the versions match; a program that cannot be read counts as the
// installed one.
bool repeats_last_install(const std::optional<InstalledRelease>& last, const Version& offered,
                          const std::function<std::optional<std::string>()>& program_sha256);

}  // namespace sonalto::updater
