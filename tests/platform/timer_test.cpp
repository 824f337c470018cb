// The loop's owned timers and the scopes that drop stale work, over the test's loop.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/memory/memory_platform.h"

namespace sonalto::platform {
namespace {

using namespace std::chrono_literals;
using memory::MemoryEventLoop;

// The callbacks add different powers of ten, so the sum tells which of them ran. Only the kept
// timer (1) and the replacement (10) may fire, giving 11; the dropped one would have added 100.
TEST(Timer, RunsOnceUnlessDroppedReplacedOrCancelled) {
  MemoryEventLoop loop;
  int fired = 0;
  Timer kept = loop.run_after(10ms, [&] { ++fired; });
  EXPECT_TRUE(kept.pending());
  {
    Timer dropped = loop.run_after(5ms, [&] { fired += 100; });
  }
  Timer replaced = loop.run_after(5ms, [&] { fired += 1000; });
  // Assigning over the handle drops the 5ms timer it held, just as leaving the scope did above,
  // and leaves only the 20ms one to run.
  replaced = loop.run_after(20ms, [&] { fired += 10; });
  Timer cancelled = loop.run_after(5ms, [&] { fired += 10000; });
  cancelled.cancel();
  EXPECT_FALSE(cancelled.pending());
  loop.run_for(1s);
  EXPECT_EQ(fired, 11);
  EXPECT_FALSE(kept.pending());
  EXPECT_EQ(loop.pending_timers(), 0u);
}

TEST(Timer, ATaskMayStartItsOwnNextRunAndNoLongerReadsAsPendingWhileItRuns) {
  MemoryEventLoop loop;
  Timer poll;
  int runs = 0;
  // The task captures itself by reference, because its std::function is not yet built when the
  // capture is made; poll and tick must therefore outlive the loop's run.
  std::function<void()> tick = [&] {
    EXPECT_FALSE(poll.pending());
    if (++runs < 3) poll = loop.run_after(5ms, tick);
  };
  poll = loop.run_after(5ms, tick);
  loop.run_for(1s);
  EXPECT_EQ(runs, 3);
}

TEST(Timer, ATaskThatOwnsItsHandleGoesQuietlyWithTheLoop) {
  auto loop = std::make_unique<MemoryEventLoop>();
  struct Pending {
    Timer timer;
  };
  auto pending = std::make_shared<Pending>();
  // The handle sits in Pending and the task holds Pending, so once the local pointer is reset the
  // pair lives on only through the loop.
  pending->timer = loop->run_after(1min, [pending] {});
  std::weak_ptr<Pending> watched = pending;
  pending.reset();
  loop->reset();  // drops the task, which drops the handle it owns
  EXPECT_TRUE(watched.expired());
}

TEST(CancelScope, RenewingOrDroppingMakesEarlierTokensStale) {
  std::optional<CancelScope> scope(std::in_place);
  auto first = scope->token();
  EXPECT_FALSE(first.stale());
  scope->renew();
  auto second = scope->token();
  EXPECT_TRUE(first.stale());
  EXPECT_FALSE(second.stale());
  scope.reset();
  EXPECT_TRUE(second.stale());
}

}  // namespace
}  // namespace sonalto::platform
