// The downloaded package is the program itself: it must be an executable for this machine.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sonalto::updater {

// A 64-bit little-endian ELF executable (position-independent or not) for this build's
// processor. Errors:
//   "the package is not a program: it is no ELF file"
//   "the package is not a program for this system: <what it is instead>"
std::expected<void, std::string> check_program(std::string_view package);

}  // namespace sonalto::updater
