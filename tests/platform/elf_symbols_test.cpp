// Reading a shared library's exported functions from the file, over libraries built with the
// tests and files that only look like one.
#include "platform/elf_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace sonalto::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file unchanged. A file that can't be opened gives an empty string instead of an
// error, so callers must check the size.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Matches the whole name exactly: "CreateCdm" would not find "CreateCdmInstance".
bool exports(const SharedLibrary& library, const std::string& name) {
  return std::ranges::find(library.functions, name) != library.functions.end();
}

TEST(ElfSymbols, ALibrarysExportedFunctionsAreReadWithoutLoadingIt) {
  auto module = read_shared_library(SONALTO_FAKE_WIDEVINE);
  ASSERT_TRUE(module) << module.error();
  EXPECT_EQ(module->machine, own_machine());
  for (auto name :
       {"InitializeCdmModule_4", "DeinitializeCdmModule", "CreateCdmInstance", "GetCdmVersion"})
    EXPECT_TRUE(exports(*module, name)) << name;

  // This library shares one function name with the first, so the checks below show that names are
  // told apart within a library.
  auto other = read_shared_library(SONALTO_OTHER_LIBRARY);
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(exports(*other, "CreateCdmInstance"));
  EXPECT_FALSE(exports(*other, "GetCdmVersion")) << "a hidden function is not exported";
  EXPECT_FALSE(exports(*other, "InitializeCdmModule_4"));
}

TEST(ElfSymbols, WhatIsNotASharedLibrarySaysWhy) {
  testing::TempDir dir;
  std::string library = bytes_of(SONALTO_FAKE_WIDEVINE);
  // Guards the cases below: the writes at offsets 4 and 16 stay in range, and cutting to 64 bytes
  // or to half really removes something.
  ASSERT_GT(library.size(), 4096u);
  // Each altered copy differs from the good library in a single byte, so the error can only come
  // from that byte. The type field is two bytes, low byte first, so changing byte 16 is enough.
  std::string executable = library;
  executable[16] = 2;  // ET_EXEC
  std::string thirty_two = library;
  thirty_two[4] = 1;  // ELFCLASS32
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // 64 bytes is exactly a 64-bit ELF header: it is whole, but what it points to is gone.
  const Case cases[] = {
      {"empty", "", "it is not an ELF file"},
      {"text", "not a module\n", "it is not an ELF file"},
      {"header only", library.substr(0, 64), "it is cut short"},
      {"cut in half", library.substr(0, library.size() / 2), "it is cut short"},
      {"executable", executable, "it is not a shared library"},
      {"32-bit", thirty_two, "it is not a 64-bit little-endian ELF file"},
  };
  for (const auto& c : cases) {
    // The case's name is also its file name, so names must be unique and hold no slash.
    fs::path path = dir.path() / c.name;
    write(path, c.bytes);
    auto read = read_shared_library(path);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
  EXPECT_EQ(read_shared_library(dir.path() / "gone").error(), "it could not be opened");
}

}  // namespace
}  // namespace sonalto::platform
