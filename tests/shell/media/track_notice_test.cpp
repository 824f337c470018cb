// Notifications of new tracks, paced on the loop's clock.
#include "shell/media/track_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace sonalto::shell::media {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The later of two times wins: 1 s after the track started and 4 s after the last notice. A track
// at 2,000 ms after a notice at 1,000 ms could settle by 3,000 ms but is held until 5,000 ms.
TEST(TrackNoticeDue, ASecondAfterTheTrackAndFourAfterTheLastNotice) {
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    ms started;
    std::optional<ms> last;
    ms due;
  } cases[] = {
      {"the first track", 0ms, std::nullopt, 1000ms},
      {"long after the last notice", 10'000ms, 2'000ms, 11'000ms},
      {"soon after the last notice", 2'000ms, 1'000ms, 5'000ms},
      {"the gap and the settling end together", 4'000ms, 1'000ms, 5'000ms},
  };
  for (const auto& c : cases) {
    std::optional<Clock::time_point> last;
    if (c.last) last = t0 + *c.last;
    EXPECT_EQ(track_notice_due(t0 + c.started, last) - t0, c.due) << c.what;
  }
}

// What the page does: a new track at a time, or (an empty title) the waiting one dropped.
struct Step {
  // Counted from the clock's epoch, not from the step before, so steps must be listed in order of
  // time.
  ms at;
  std::string title;
};

std::vector<std::pair<ms, std::string>> shown_after(const std::vector<Step>& steps) {
  platform::memory::MemoryEventLoop loop;
  std::vector<std::pair<ms, std::string>> shown;
  TrackNotices notices(loop, [&](const TrackNotice& notice) {
    shown.emplace_back(std::chrono::duration_cast<ms>(loop.now() - Clock::time_point{}),
                       notice.title);
  });
  for (const auto& step : steps) {
    // Runs only the rest of the way to the step's time, so notices that fall due in between are
    // shown first.
    loop.run_for(std::chrono::duration_cast<ms>(Clock::time_point{} + step.at - loop.now()));
    if (step.title.empty()) {
      notices.drop();
    } else {
      notices.on_new_track({step.title, "body"});
    }
  }
  // Far longer than the settling time and the gap together, so a track still waiting gets told.
  loop.run_for(1min);
  return shown;
}

TEST(TrackNotices, OnlyTracksThatStayAreToldAndNeverCloserThanTheGap) {
  // The whole-number division puts two tracks in each millisecond. The last, T4999, comes at 2,499
  // ms and settles at 3,499 ms; the ones before it are replaced while they wait.
  std::vector<Step> flood;
  for (int i = 0; i < 5000; ++i)
    flood.push_back({ms(i / 2), "T" + std::to_string(i)});
  using Shown = std::vector<std::pair<ms, std::string>>;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Shown shown;
  } cases[] = {
      {"one track", {{0ms, "A"}}, {{1000ms, "A"}}},
      {"replaced before it settled", {{0ms, "A"}, {500ms, "B"}}, {{1500ms, "B"}}},
      {"two tracks two seconds apart", {{0ms, "A"}, {2000ms, "B"}}, {{1000ms, "A"}, {5000ms, "B"}}},
      {"the waiting one is dropped", {{0ms, "A"}, {500ms, ""}}, {}},
      {"dropped, then another",
       {{0ms, "A"}, {1500ms, ""}, {1600ms, "B"}},
       {{1000ms, "A"}, {5000ms, "B"}}},
      {"5000 changes in 2.5 s", flood, {{3499ms, "T4999"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_after(c.steps), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::shell::media
