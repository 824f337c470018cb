#include "platform/media_rules.h"

#include <gtest/gtest.h>

namespace sonalto::platform {
namespace {

using namespace std::chrono_literals;
using Send = InhibitTracker::Send;

PlayerState at(PlaybackStatus status, std::int64_t position_us, double rate = 1.0,
               std::optional<std::int64_t> length_us = std::nullopt) {
  PlayerState state;
  state.status = status;
  state.position_us = position_us;
  state.rate = rate;
  state.metadata.length_us = length_us;
  return state;
}

TEST(PositionAt, MovesOnlyWhilePlayingAndStaysWithinTheTrack) {
  struct Case {
    const char* name;
    PlayerState state;
    std::chrono::microseconds elapsed;
    std::int64_t expected;
  } cases[] = {
      {"playing moves by the time passed", at(PlaybackStatus::playing, 5'000'000), 2s, 7'000'000},
      {"at double speed twice as far", at(PlaybackStatus::playing, 1'000'000, 2.0), 1s, 3'000'000},
      {"paused stays", at(PlaybackStatus::paused, 5'000'000), 10s, 5'000'000},
      {"stopped stays", at(PlaybackStatus::stopped, 0), 10s, 0},
      {"never past the end", at(PlaybackStatus::playing, 29'000'000, 1.0, 30'000'000), 5s,
       30'000'000},
      {"never below zero", at(PlaybackStatus::playing, 1'000'000, -1.0), 5s, 0},
      {"an unknown length does not stop it", at(PlaybackStatus::playing, 0, 1.0, std::nullopt),
       3600s, 3'600'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position_at(c.state, c.elapsed), c.expected) << c.name;
  }
}

TEST(InhibitTracker, OneRequestAtATimeAndReleasedWhenNoLongerWanted) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  // Wanted again while the request is out: nothing more is sent.
  EXPECT_EQ(tracker.want(true), Send::nothing);
  EXPECT_EQ(tracker.inhibited("session:7"), Send::nothing);
  EXPECT_TRUE(tracker.holding());
  EXPECT_EQ(tracker.want(false), Send::uninhibit);
  EXPECT_EQ(tracker.released(), "session:7");
  EXPECT_FALSE(tracker.holding());
  EXPECT_EQ(tracker.want(false), Send::nothing);
}

TEST(InhibitTracker, AReplyAfterPlaybackStoppedIsReleasedAtOnce) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  EXPECT_EQ(tracker.want(false), Send::nothing);
  EXPECT_EQ(tracker.inhibited("session:9"), Send::uninhibit);
  EXPECT_EQ(tracker.released(), "session:9");
  // Playing again asks again.
  EXPECT_EQ(tracker.want(true), Send::inhibit);
}

TEST(InhibitTracker, ARefusalIsNotRepeatedUntilPlaybackStartsAgain) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  EXPECT_EQ(tracker.inhibited(std::nullopt), Send::nothing);
  EXPECT_EQ(tracker.want(true), Send::nothing);
  EXPECT_EQ(tracker.want(false), Send::nothing);
  EXPECT_EQ(tracker.want(true), Send::inhibit);
}

}  // namespace
}  // namespace sonalto::platform
