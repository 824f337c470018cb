#include "platform/instance_lock.h"

#include <gtest/gtest.h>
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

}  // namespace
}  // namespace sonalto::platform
