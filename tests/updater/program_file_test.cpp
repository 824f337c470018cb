/*
 * Checks that running_program_file ends at a real file with no links left in its path, whether it
 * starts from this process or from a link passed to it.
 */
#include "updater/program_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace sonalto::updater {
namespace {

// An inherited $APPIMAGE names whatever the parent chose; the update must not overwrite it.
TEST(ProgramFile, IsTheFileThisProcessRunsFromWhateverTheEnvironmentSays) {
  testing::TempDir temp;
  auto decoy = temp.path() / "decoy";
  std::ofstream(decoy) << "not the program";
  // The final 1 replaces a value that is already set, so the decoy is in force even when the test
  // itself was started with APPIMAGE.
  ASSERT_EQ(::setenv("APPIMAGE", decoy.c_str(), 1), 0);
  auto program = running_program_file();
  ::unsetenv("APPIMAGE");
  ASSERT_TRUE(program) << program.error();
  // Compares file identity, not path text, since /proc/self/exe is itself a link.
  EXPECT_TRUE(std::filesystem::equivalent(*program, "/proc/self/exe"));
  EXPECT_NE(*program, decoy);
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(*program, std::filesystem::canonical(*program));  // no link left in it
}

TEST(ProgramFile, ALinkIsFollowedToTheFileItFinallyNames) {
  testing::TempDir temp;
  std::filesystem::create_directory(temp.path() / "bin");
  auto file = temp.path() / "bin" / "sonalto";
  std::ofstream(file) << "program";
  std::filesystem::create_symlink(file, temp.path() / "first");
  // A relative target is resolved from the link's own folder: second leads to first, then to
  // bin/sonalto.
  std::filesystem::create_symlink("first", temp.path() / "second");
  auto found = running_program_file(temp.path() / "second");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::filesystem::canonical(file));

  auto missing = running_program_file(temp.path() / "gone");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace sonalto::updater
