/*
 * Walks a tracker that turns the wish to keep the machine awake into messages, without sending any
 * itself. want() and inhibited() return what the caller has to send next, and released() hands
 * over the handle that belongs to an uninhibit. A request stays open until inhibited() reports the
 * reply, which is a handle or, for a refusal, nothing. The last test covers the log line chosen
 * from the text of a D-Bus error.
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
  // The order matters here: the tracker first answers that a release is due, then released() gives
  // up the handle and the tracker no longer holds anything.
  EXPECT_EQ(tracker.want(false), Send::uninhibit);
  EXPECT_EQ(tracker.released(), "session:7");
  EXPECT_FALSE(tracker.holding());
  EXPECT_EQ(tracker.want(false), Send::nothing);
}

TEST(InhibitTracker, AReplyAfterPlaybackStoppedIsReleasedAtOnce) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  EXPECT_EQ(tracker.want(false), Send::nothing);
  // While the request is out there is no handle to release yet, so the stop above sends nothing.
  // The release waits for the reply that brings the handle.
  EXPECT_EQ(tracker.inhibited("session:9"), Send::uninhibit);
  EXPECT_EQ(tracker.released(), "session:9");
  // Playing again asks again.
  EXPECT_EQ(tracker.want(true), Send::inhibit);
}

TEST(InhibitTracker, ARefusalIsNotRepeatedUntilPlaybackStartsAgain) {
  InhibitTracker tracker;
  EXPECT_EQ(tracker.want(true), Send::inhibit);
  EXPECT_EQ(tracker.inhibited(std::nullopt), Send::nothing);
  // After a refusal, wanting it still isn't a reason to ask again. Passing through want(false) is
  // what clears the refusal.
  EXPECT_EQ(tracker.want(true), Send::nothing);
  EXPECT_EQ(tracker.want(false), Send::nothing);
  EXPECT_EQ(tracker.want(true), Send::inhibit);
}

TEST(NoInhibition, TheLineSaysWhatItMeansForTheUser) {
  struct Case {
    std::string_view error;
    std::string_view line;
  };
  // An unknown service and an unknown method both mean that nobody is there to ask, so they share
  // a line without the raw error. Another error, such as a denied access, is quoted in full
  // because its text is the only clue to the cause.
  const Case cases[] = {
      {"GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
       "org.freedesktop.portal.Desktop was not provided by any .service files",
       "[media] no session manager or portal to inhibit suspend; the screen may sleep while "
       "music plays"},
      {"GDBus.Error:org.freedesktop.DBus.Error.UnknownMethod: No such method 'Inhibit'",
       "[media] no session manager or portal to inhibit suspend; the screen may sleep while "
       "music plays"},
      {"GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: not allowed",
       "[media] the desktop refused to inhibit suspend (GDBus.Error:org.freedesktop.DBus.Error."
       "AccessDenied: not allowed); the screen may sleep while music plays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_inhibition_line(c.error), c.line) << c.error;
  }
}

}  // namespace
}  // namespace sonalto::platform
