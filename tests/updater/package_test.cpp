/*
 * Feeds check_program hand-built byte strings and compares each result, success or exact error
 * text, with the expected one, then gives it the running test binary. The strings come mostly from
 * elf(), which fills in just the header fields that the cases vary, so a row can be wrong in one
 * field and right in the rest. The processor number that counts as right follows the architecture
 * the test is built for.
 */
#include "updater/package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace sonalto::updater {
namespace {

using namespace std::string_literals;

// A 64-bit ELF header: class, data and version bytes, then e_type and e_machine.
std::string elf(char elf_class, char data, std::uint16_t type, std::uint16_t machine) {
  // 64 bytes is the full size of a 64-bit ELF header. The fields not set below stay zero, so a
  // header passes without an entry point or segments.
  std::string header(64, '\0');
  header.replace(0, 4, "\177ELF");
  header[4] = elf_class;
  header[5] = data;
  header[6] = 1;
  // Low byte first: machine 183 becomes 0xB7, 0x00. The order stays the same when `data` claims
  // big-endian, so that row differs in the data byte alone.
  header[16] = static_cast<char>(type & 0xFF);
  header[17] = static_cast<char>(type >> 8);
  header[18] = static_cast<char>(machine & 0xFF);
  header[19] = static_cast<char>(machine >> 8);
  return header;
}

#if defined(__x86_64__)
constexpr std::uint16_t kHere = 62, kOther = 183;
#elif defined(__aarch64__)
constexpr std::uint16_t kHere = 183, kOther = 62;
#endif

TEST(PackageProgram, OnlyAnExecutableForThisMachine) {
  const std::string no_elf = "the package is not a program: it is no ELF file";
  const std::string other = "the package is not a program for this system: ";
  const std::pair<std::string, std::expected<void, std::string>> cases[] = {
      {elf(2, 1, 2, kHere), {}},  // executable
      {elf(2, 1, 3, kHere), {}},  // position-independent executable
      {elf(2, 1, 3, kHere) + "rest of the program", {}},
      {"", std::unexpected(no_elf)},
      {"#!/bin/sh\nexec sonalto\n", std::unexpected(no_elf)},
      {"PK\x03\x04"s + std::string(80, '\0'), std::unexpected(no_elf)},  // a ZIP archive
      {"MZ"s + std::string(80, '\0'), std::unexpected(no_elf)},          // a Windows program
      {elf(2, 1, 2, kHere).substr(0, 63), std::unexpected(no_elf)},      // a header cut short
      {elf(1, 1, 2, kHere), std::unexpected(other + "not a 64-bit program")},
      {elf(2, 2, 2, kHere), std::unexpected(other + "not a little-endian ELF file")},
      {elf(2, 1, 1, kHere), std::unexpected(other + "not an executable")},  // object file
      {elf(2, 1, 4, kHere), std::unexpected(other + "not an executable")},  // core dump
      {elf(2, 1, 2, kOther), std::unexpected(other + "built for another processor")},
      {elf(2, 1, 2, 3), std::unexpected(other + "built for another processor")},  // i386
  };
  for (const auto& [bytes, expected] : cases) {
    // Twenty bytes reach just past e_machine at offsets 18 and 19, enough to tell the header rows
    // apart.
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    EXPECT_EQ(check_program(bytes), expected);
  }
  // And a real executable: this test program.
  const auto self = files::read_file("/proc/self/exe");
  ASSERT_TRUE(self.has_value()) << self.error();
  EXPECT_TRUE(check_program(*self).has_value());
}

}  // namespace
}  // namespace sonalto::updater
