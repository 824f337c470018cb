/*
 * Plays the caller of InhibitTracker: want and inhibited return what to send next, and released
 * hands over the handle that the release needs.
 */
#include "platform/suspend_inhibit.h"

#include <gtest/gtest.h>

namespace sonalto::platform {
namespace {

using Send = InhibitTracker::Send;

TEST(InhibitTracker, OneRequestAtATimeAndReleasedWhenNoLongerWanted) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  // Wanted again while the request is out: nothing more is sent.
  EXPECT_EQ(tracker.want(true), Send::nothing);
  EXPECT_EQ(tracker.inhibited("session:7"), Send::nothing);
  EXPECT_TRUE(tracker.holding());
  EXPECT_EQ(tracker.want(false), Send::uninhibit);
  // Taking the handle also ends the hold, so the next want(false) sends nothing.
  EXPECT_EQ(tracker.released(), "session:7");
  EXPECT_FALSE(tracker.holding());
  EXPECT_EQ(tracker.want(false), Send::nothing);
}

TEST(InhibitTracker, AReplyAfterPlaybackStoppedIsReleasedAtOnce) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  // No handle has arrived yet, so there is nothing to release; the reply itself then asks for it.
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
  // The refusal is remembered until this call clears it, which lets the next want(true) ask again.
  EXPECT_EQ(tracker.want(false), Send::nothing);
  EXPECT_EQ(tracker.want(true), Send::inhibit);
}

}  // namespace
}  // namespace sonalto::platform
