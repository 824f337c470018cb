// The functions a shared library exports, read from its dynamic symbol table as a file: nothing
// of it is loaded or run, so a foreign library can be judged before the engine takes it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace sonalto::platform {

struct SharedLibrary {
  std::uint16_t machine = 0;           // e_machine: EM_X86_64, EM_AARCH64, ...
  std::vector<std::string> functions;  // defined, visible functions of the dynamic symbol table
};

// Only 64-bit little-endian libraries, the kind this program's own machines load.
std::expected<SharedLibrary, std::string> read_shared_library(const std::filesystem::path& path);

// The machine this program runs on, as e_machine names it.
std::uint16_t own_machine();

}  // namespace sonalto::platform
