// Reading the SameSite rules the page's cookie store reports.
#include "platform/qt/same_site_report.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

// A domain marks a cookie that subdomains share, and its key gets a leading dot unless it has one:
// "example.com" becomes ".example.com". With a null or missing domain the key is the report's
// host, without a dot. Further fields such as the value are ignored.
TEST(SameSiteReport, EachCookieIsKeyedAsQtNamesIt) {
  auto notes = read_same_site_report(R"({"host": "music.example.com", "cookies": [
      {"name": "token", "domain": "example.com", "path": "/", "sameSite": "none"},
      {"name": "csrf", "domain": ".example.com", "path": "/", "sameSite": "strict"},
      {"name": "flow", "domain": null, "path": "/account", "sameSite": "lax"},
      {"name": "pref", "path": "/", "sameSite": "lax", "value": "kept out", "expires": 1}]})");
  std::vector<SameSiteNote> expected = {
      {"token", ".example.com", "/", SameSite::none},
      {"csrf", ".example.com", "/", SameSite::strict},
      {"flow", "music.example.com", "/account", SameSite::lax},
      {"pref", "music.example.com", "/", SameSite::lax},
  };
  EXPECT_EQ(notes, expected);
}

TEST(SameSiteReport, WhatDoesNotReadAsACookieIsLeftOut) {
  struct Case {
    const char* what;
    const char* entry;
  };
  // A null or missing domain falls back to the host, but an empty one or one of another type drops
  // the entry.
  const Case cases[] = {
      {"an unknown rule", R"({"name": "a", "path": "/", "sameSite": "unrestricted"})"},
      {"no rule", R"({"name": "a", "path": "/"})"},
      {"a rule that is no text", R"({"name": "a", "path": "/", "sameSite": 1})"},
      {"no name", R"({"path": "/", "sameSite": "lax"})"},
      {"an empty name", R"({"name": "", "path": "/", "sameSite": "lax"})"},
      {"a path not from the root", R"({"name": "a", "path": "x", "sameSite": "lax"})"},
      {"a domain that is no text", R"({"name": "a", "domain": 5, "path": "/", "sameSite": "lax"})"},
      {"an empty domain", R"({"name": "a", "domain": "", "path": "/", "sameSite": "lax"})"},
      {"no object", R"("a")"},
  };
  for (const auto& c : cases) {
    // The bad entry comes first, so the reader has to get past it to reach the good one.
    std::string report = std::string(R"({"host": "h.example", "cookies": [)") + c.entry +
                         R"(, {"name": "b", "path": "/", "sameSite": "strict"}]})";
    auto notes = read_same_site_report(report);
    // Stops before notes[0] is read from an empty list.
    ASSERT_EQ(notes.size(), 1u) << c.what;
    EXPECT_EQ(notes[0].name, "b") << c.what;
  }
}

TEST(SameSiteReport, TextThatIsNoReportGivesNone) {
  // The host is required because cookies without a domain are keyed by it: with an empty host even
  // a well-formed cookie is dropped. The cookies must be an array, so a single object is not taken
  // as one entry.
  for (const char* text :
       {"", "not json", "[]", R"({"cookies": []})",
        R"({"host": "", "cookies": [{"name": "a", "path": "/", "sameSite": "lax"}]})",
        R"({"host": "h", "cookies": {"name": "a"}})"}) {
    EXPECT_TRUE(read_same_site_report(text).empty()) << text;
  }
}

}  // namespace
}  // namespace sonalto::platform::qt
