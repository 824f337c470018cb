/*
 * Checks who may connect, by user id and number of peers, and how a repeated failure is thinned
 * out to one line a second.
 */
#include "platform/peer_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonalto::platform {
namespace {

using namespace std::chrono_literals;

TEST(PeerGuard, OnlyTheSameUserBelowTheCap) {
  struct Case {
    std::optional<uid_t> peer;
    std::size_t connected;
    bool admitted;
  };
  // The count is of peers already connected, so k_max_peers - 1 still admits the last one. A peer
  // whose user is unknown is refused like a stranger.
  const Case cases[] = {
      {1000, 0, true},
      {1000, k_max_peers - 1, true},
      {1000, k_max_peers, false},
      {1000, 1000, false},
      {1001, 0, false},
      {0, 0, false},  // not even root
      {std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admit_peer(c.peer, 1000, c.connected), c.admitted)
        << (c.peer ? static_cast<long>(*c.peer) : -1) << " with " << c.connected;
  }
}

TEST(PeerGuard, ARepeatedFailureIsWrittenOncePerSecondWithTheCountLeftOut) {
  RepeatLimit limit;
  std::chrono::steady_clock::time_point start{1h};
  std::vector<std::string> lines;
  // A thousand failures a second, for three seconds.
  for (int i = 0; i < 3000; ++i) {
    // The time is passed in, so three seconds pass without waiting. The calls at 0, 1000 and 2000
    // ms give a line, and each later line counts the 999 calls before it that gave none.
    if (auto line = limit.line(start + i * 1ms, "refused")) lines.push_back(*line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"refused", "refused (and 999 more since the last line)",
                                      "refused (and 999 more since the last line)"}));
  // After a quiet spell the next one is written at once.
  EXPECT_EQ(limit.line(start + 10s, "refused"), "refused (and 999 more since the last line)");
  // The calls from 2001 to 2999 ms were reported at 10 s, which sets the count back to zero, so
  // this line has no suffix.
  EXPECT_EQ(limit.line(start + 12s, "refused"), "refused");
}

}  // namespace
}  // namespace sonalto::platform
