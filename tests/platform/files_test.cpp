// Reading stored files safely, and tidying after saves a crash cut short.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace sonalto::files {
namespace {

namespace fs = std::filesystem;
using sonalto::testing::read;
using sonalto::testing::write;

// Directory iteration has no fixed order, so the names go into a set that compares directly with
// an expected one. Subfolders are listed by name but not entered.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> result;
  for (const auto& entry : fs::directory_iterator(dir))
    result.insert(entry.path().filename().string());
  return result;
}

// The id of a process that has ended.
pid_t ended_process() {
  // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
  // buffers it copied from the test process. The wait matters as well: until the child is reaped,
  // its id still belongs to a zombie process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ReadRegularFile, ChecksKindAndSizeBeforeReading) {
  sonalto::testing::TempDir temp;
  const fs::path dir = temp.path();
  write(dir / "ten", "0123456789");
  write(dir / "empty", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "ten", dir / "link");
  write(dir / "file", "x");

  // A row with text expects success, and its failure and message are then ignored. A row with
  // nullopt expects both of them to match. The limit is inclusive: ten bytes pass with a maximum
  // of 10 and fail with 9, and an empty file passes with 0. A path that runs through a regular
  // file counts as missing, though its message differs.
  const struct {
    fs::path path;
    std::size_t max;
    std::optional<std::string> text;
    ReadFailure failure;
    std::string message;
  } cases[] = {
      {dir / "ten", 10, "0123456789", {}, ""},
      {dir / "empty", 0, "", {}, ""},
      {dir / "link", 10, "0123456789", {}, ""},
      {dir / "ten", 9, std::nullopt, ReadFailure::too_large, "larger than 9 bytes"},
      {dir / "missing", 10, std::nullopt, ReadFailure::missing, "No such file or directory"},
      {dir / "file" / "below", 10, std::nullopt, ReadFailure::missing, "Not a directory"},
      {dir / "folder", 10, std::nullopt, ReadFailure::not_regular, "not a regular file"},
      // Opened, a FIFO with no writer would block: it is never opened.
      {dir / "fifo", 10, std::nullopt, ReadFailure::not_regular, "not a regular file"},
      {"/dev/zero", 10, std::nullopt, ReadFailure::not_regular, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto got = read_regular_file(c.path, c.max);
    // This tests whether the optional is set, not whether the text is empty, so the empty file
    // still takes the success branch.
    if (c.text) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, *c.text);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, c.failure);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

TEST(RemoveStaleTemporaries, RemovesOnlyOurNamingOfEndedProcesses) {
  sonalto::testing::TempDir temp;
  const fs::path dir = temp.path();
  const std::string gone = std::to_string(ended_process());
  const std::string self = std::to_string(::getpid());
  // The names have the form stem.tmp.process id.number, and the clean-up accepts any stem.
  const std::vector<std::string> stale = {
      "cookies.tmp." + gone + ".0",
      "settings.tmp." + gone + ".17",
      "sonalto.tmp." + gone + ".3",
  };
  // Apart from the names with a live process id, each of these breaks the form in one place: no
  // number, a number that is not digits, something after it, a minus sign, or another word for
  // tmp. The id 99999999999999 does not fit a 32-bit process id, whose largest value is
  // 2147483647, so it must be turned down rather than cut to some other id.
  const std::vector<std::string> kept = {
      "cookies.json",
      "cookies.json.broken",
      "cookies.tmp." + self + ".0",  // a save of this process under way
      "cookies.tmp.1.0",             // a process that runs
      "cookies.tmp." + gone,
      "cookies.tmp." + gone + ".",
      "cookies.tmp." + gone + ".x",
      "cookies.tmp." + gone + ".0.bak",
      "cookies.tmp.-" + gone + ".0",
      "cookies.tmp.99999999999999.0",
      "cookies.temp." + gone + ".0",
      "notes.txt",
  };
  for (const std::string& name : stale)
    write(dir / name, "token");
  for (const std::string& name : kept)
    write(dir / name, "token");
  // The name fits and the process has ended, but this is a folder, so it must stay. It is expected
  // again in the listing below.
  fs::create_directory(dir / ("folder.tmp." + gone + ".0"));
  // A link of our naming goes; what it points to stays.
  write(temp.path() / "target", "elsewhere");
  fs::create_directory(dir / "sub");
  // The link sits in a subfolder so that the calls on the parent folder also show that the
  // clean-up does not descend.
  fs::create_symlink(temp.path() / "target", dir / "sub" / ("link.tmp." + gone + ".1"));

  // A prefix narrows the choice.
  auto removed = remove_stale_temporaries(dir, "cookies");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The narrowed call must leave the other two stale files, which the next call, without a prefix,
  // then finds.
  EXPECT_EQ(*removed, std::vector<std::string>{stale[0]});

  removed = remove_stale_temporaries(dir);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The order of the returned names is not relied on. Once sorted, settings comes before sonalto,
  // which matches the order in the stale list.
  std::ranges::sort(*removed);
  EXPECT_EQ(*removed, (std::vector<std::string>{stale[1], stale[2]}));
  std::set<std::string> expected(kept.begin(), kept.end());
  // The target file was written into this same folder, so it belongs in the listing along with the
  // two folders.
  expected.insert({"folder.tmp." + gone + ".0", "sub", "target"});
  EXPECT_EQ(names(dir), expected);

  removed = remove_stale_temporaries(dir / "sub");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_TRUE(names(dir / "sub").empty());
  // Reading the target after the link has gone shows that the link itself was removed and not
  // followed.
  EXPECT_EQ(read(temp.path() / "target"), "elsewhere");

  // A folder that does not exist is an error, which callers can tell apart from an empty list of
  // removed files.
  const auto missing = remove_stale_temporaries(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The name the atomic write uses is the one the clean-up looks for.
TEST(RemoveStaleTemporaries, MatchesTheAtomicWritersNames) {
  sonalto::testing::TempDir temp;
  const fs::path target = temp.path() / "cookies.json";
  EXPECT_EQ(temporary_prefix(target), "cookies.tmp.");
  const std::string gone = std::to_string(ended_process());
  // What a writer killed between its create and its rename leaves.
  write(temp.path() / (temporary_prefix(target) + gone + ".0"), "[");
  // The write runs while the dead writer's file is still there, and must succeed beside it.
  ASSERT_TRUE(write_file_atomically(target, "[]", 0600).has_value());
  const auto removed = remove_stale_temporaries(temp.path(), temporary_prefix(target));
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // A count of one shows that the write left the old temporary for the clean-up to remove.
  EXPECT_EQ(removed->size(), 1u);
  // Had the write left a temporary of its own, it would carry this running process's id, survive
  // the clean-up and show up here.
  EXPECT_EQ(names(temp.path()), std::set<std::string>{"cookies.json"});
}

TEST(MoveAside, KeepsTheFileUnderASuffixReplacingAnOlderOne) {
  sonalto::testing::TempDir temp;
  const fs::path path = temp.path() / "settings.json";
  write(path, "first");
  auto aside = move_aside(path, ".broken");
  ASSERT_TRUE(aside.has_value()) << aside.error();
  EXPECT_EQ(*aside, temp.path() / "settings.json.broken");
  write(path, "second");
  // The .broken file from the first move already exists, so this call has to replace it. The read
  // below finds the second text, not the first.
  ASSERT_TRUE(move_aside(path, ".broken").has_value());
  EXPECT_EQ(read(temp.path() / "settings.json.broken"), "second");
  EXPECT_FALSE(fs::exists(path));
  // The move before took the file away, so there is nothing left at the path to move.
  const auto missing = move_aside(path, ".broken");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace sonalto::files
