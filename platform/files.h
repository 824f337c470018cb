// Whole-file reads and crash-safe writes over POSIX.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sonalto::files {

// The whole file. The error is the system's message.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a crash at any moment leaves either the old or the new
// file whole: writes a fresh temporary file "<stem>.tmp.<pid>.<counter>" in the same directory
// (created exclusively with `mode`, so concurrent writers never share one), syncs it, renames it
// over `path` and syncs the directory. On failure the temporary file is removed and the error is
// "write tmp: " or "rename: " followed by the system's message.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode);

// Creates `path` and its missing parents; directories created here get `mode`.
// The error is the system's message.
std::expected<void, std::string> create_directories(const std::filesystem::path& path, mode_t mode);

}  // namespace sonalto::files
