// Whole-file reads and crash-safe writes over POSIX.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::files {

// The whole file. The error is the system's message.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Why read_regular_file gave no text.
enum class ReadFailure {
  missing,      // nothing at the path
  not_regular,  // a directory, FIFO, socket or device: never opened for reading
  too_large,    // more than the bound
  unreadable,   // the system refused (permissions, I/O error)
};
struct ReadError {
  ReadFailure kind;
  std::string message;  // the system's message, or our own for the first three kinds
};

// The whole file when it is a regular file of at most `max_bytes`. The type and size are checked
// before anything is read, and the file is opened without blocking, so a FIFO or a device put in
// its place never stalls the caller.
std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes);

// Replaces `path` with `bytes` so that a crash at any moment leaves either the old or the new
// file whole: writes a fresh temporary file "<stem>.tmp.<pid>.<counter>" in the same directory
// (created exclusively with `mode`, so concurrent writers never share one), syncs it, renames it
// over `path` and syncs the directory. On failure the temporary file is removed and the error is
// "write tmp: " or "rename: " followed by the system's message.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode);

// The beginning of the temporary file names write_file_atomically uses for `path`:
// "<stem>.tmp.".
std::string temporary_prefix(const std::filesystem::path& path);

// Removes from `dir` what interrupted write_file_atomically calls left behind: entries named
// "<stem>.tmp.<pid>.<counter>" whose name starts with `name_prefix` (empty: any stem) and whose
// process is gone; those of a process still running (this one included) stay. Directories are
// kept and symbolic links removed, never followed. Returns the names removed; the error is the
// system's message when `dir` cannot be listed.
std::expected<std::vector<std::string>, std::string> remove_stale_temporaries(
    const std::filesystem::path& dir, std::string_view name_prefix = {});

// Renames `path` to `path` + `suffix` (replacing an older one), so that a file we could not read
// is kept for the user while a new one takes its place. The error is the system's message.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                             std::string_view suffix);

// Creates `path` and its missing parents; directories created here get `mode`.
// The error is the system's message.
std::expected<void, std::string> create_directories(const std::filesystem::path& path, mode_t mode);

}  // namespace sonalto::files
