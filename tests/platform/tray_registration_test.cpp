/*
 * Checks the wait before another tray registration against the number of refusals so far, over a
 * table that covers both ends of the schedule.
 */
#include "platform/tray_registration.h"

#include <gtest/gtest.h>

namespace sonalto::platform {
namespace {

using namespace std::chrono_literals;

TEST(TrayRegistration, RefusalsAreTriedAgainWithGrowingWaitsThenLeftToTheWatcher) {
  struct Case {
    int failures;
    std::optional<std::chrono::milliseconds> wait;
  };
  // The wait doubles from 250ms, so the fifth refusal gives 250 * 16 = 4000ms; the sixth gives
  // none.
  const Case cases[] = {
      {0, std::nullopt},  // nothing refused: nothing to try again
      {1, 250ms},        {2, 500ms},        {3, 1000ms},         {4, 2000ms},
      {5, 4000ms},       {6, std::nullopt}, {100, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_registration_retry_delay(c.failures), c.wait) << c.failures << " refusals";
  }
}

}  // namespace
}  // namespace sonalto::platform
