// What each of Chromium's errors for a page means for the user.
#include "platform/qt/load_errors.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

using Kind = LoadFailureKind;

TEST(ChromiumLoadErrors, EachNetErrorMeansWhatTheUserIsTold) {
  struct Case {
    const char* what;
    int code;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"another load took its place", -3, Kind::cancelled},
      {"refused by the navigation policy", -20, Kind::cancelled},
      {"no such name", -105, Kind::name_not_resolved},
      {"the resolver failed", -137, Kind::name_not_resolved},
      {"DNS server failure", -802, Kind::name_not_resolved},
      {"nobody listens", -102, Kind::refused},
      {"no network", -106, Kind::unreachable},
      {"no route", -109, Kind::unreachable},
      {"connection timed out", -118, Kind::timed_out},
      {"no answer in time", -7, Kind::timed_out},
      // A certificate was received and is not trusted: never passed over.
      {"unknown authority", -202, Kind::certificate},
      {"name mismatch", -200, Kind::certificate},
      // A server that hangs up during the handshake is down, not an attacker.
      {"TLS protocol error", -107, Kind::other},
      {"connection reset", -101, Kind::other},
      {"server error", 503, Kind::http_status},
      {"internal server error", 500, Kind::http_status},
      // The server's own page for a request it refused is a page like any other.
      {"not found", 404, std::nullopt},
      {"forbidden", 403, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_kind(c.code), c.expected) << c.what << " (" << c.code << ")";
  }
}

}  // namespace
}  // namespace sonalto::platform::qt
