// The file an update replaces: the one this process runs from, as the kernel names it. Never a
// path from the environment, which whoever started the program chose, not the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace sonalto::updater {

// `link` resolved to the file it finally names; the running program's file by default. Read it
// once at start: after an update has replaced the file, the link names a deleted one.
std::expected<std::filesystem::path, std::string> running_program_file(
    const std::filesystem::path& link = "/proc/self/exe");

}  // namespace sonalto::updater
