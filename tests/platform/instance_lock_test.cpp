#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace sonalto::platform {
namespace {

using State = InstanceLock::State;

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItLetsGo) {
  testing::TempDir temp;
  auto file = temp.path() / "instance.lock";
  auto first = InstanceLock::take(file);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->state(), State::held);
  {
    auto second = InstanceLock::take(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->state(), State::held_elsewhere);
  }
  // Moving the lock keeps it held.
  auto moved = std::move(*first);
  EXPECT_EQ(InstanceLock::take(file)->state(), State::held_elsewhere);
  moved = std::move(*InstanceLock::take(temp.path() / "other.lock"));
  EXPECT_EQ(InstanceLock::take(file)->state(), State::held);
}

TEST(InstanceLock, AHolderThatDiesWithoutCleaningUpBlocksNothing) {
  testing::TempDir temp;
  auto file = temp.path() / "instance.lock";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = InstanceLock::take(file);
    ::_exit(lock && lock->state() == State::held ? 9 : 1);  // no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 9);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(InstanceLock::take(file)->state(), State::held);
}

TEST(InstanceLock, AFolderThatIsNotThereIsAnError) {
  testing::TempDir temp;
  auto taken = InstanceLock::take(temp.path() / "missing" / "instance.lock");
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("missing"), std::string::npos) << taken.error();
}

// A FIFO would block a plain open until a writer came; with no bus to hand over to, the start
// would hang there. The take runs in a child that an alarm ends if it ever blocks: the alarm only
// guards against a hang, the check is the child's answer.
TEST(InstanceLock, SomethingOtherThanAFileIsAnErrorAtOnce) {
  testing::TempDir temp;
  auto fifo = temp.path() / "fifo.lock";
  auto folder = temp.path() / "folder.lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  for (const auto& file : {fifo, folder}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);
      auto lock = InstanceLock::take(file);
      ::_exit(!lock && lock.error().find(file.filename().string()) != std::string::npos ? 7 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << file << ": blocked";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << file;
  }
  if (::testing::Test::HasFailure()) return;  // in this process, a blocking take would hang
  auto lock = InstanceLock::take(fifo);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), fifo.string() + ": not a regular file");
}

}  // namespace
}  // namespace sonalto::platform
