/*
 * Vets a downloaded package by its ELF header alone, before it may count as a program for this
 * build's processor. The checks run from the size and magic inward, since each one makes the next
 * read meaningful.
 */
#include "updater/package.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>

namespace sonalto::updater {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t k_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t k_machine = EM_AARCH64;
#else
constexpr std::uint16_t k_machine = EM_NONE;  // no package fits an unknown processor
#endif

// The casts keep bytes of 0x80 and above from being sign-extended into the other half; 0x3E then
// 0x00 gives 0x003E.
std::uint16_t u16_le(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::unexpected<std::string> not_for_this_system(std::string_view what) {
  return std::unexpected("the package is not a program for this system: " + std::string(what));
}

}  // namespace

std::expected<void, std::string> check_program(std::string_view package) {
  // The size test covers a whole header, so the fixed offsets read below stay inside the package.
  if (package.size() < sizeof(Elf64_Ehdr) || !package.starts_with(ELFMAG)) {
    return std::unexpected(std::string("the package is not a program: it is no ELF file"));
  }
  if (package[EI_CLASS] != ELFCLASS64) return not_for_this_system("not a 64-bit program");
  if (package[EI_DATA] != ELFDATA2LSB || package[EI_VERSION] != EV_CURRENT) {
    return not_for_this_system("not a little-endian ELF file");
  }
  const std::uint16_t type = u16_le(package, offsetof(Elf64_Ehdr, e_type));
  // Position-independent executables carry ET_DYN, so ET_EXEC alone would refuse them.
  if (type != ET_EXEC && type != ET_DYN) return not_for_this_system("not an executable");
  if (u16_le(package, offsetof(Elf64_Ehdr, e_machine)) != k_machine) {
    return not_for_this_system("built for another processor");
  }
  return {};
}

}  // namespace sonalto::updater
