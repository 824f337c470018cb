/*
 * Checks the ASCII case helpers and the host comparison built on plain text, without any lookup.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace sonalto::text {
namespace {

TEST(Text, ChangesTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view input, lower, upper;
  };
  // \xC3\x89 is a capital É and stays one in the lower-case column, so names that differ in the
  // case of such a letter do not match.
  const Case cases[] = {
      {"", "", ""},
      {"MiXeD-09.Az@[`{", "mixed-09.az@[`{", "MIXED-09.AZ@[`{"},
      // UTF-8 bytes and the characters either side of the letter ranges stay as they are.
      {"\xC3\x89t\xC3\xA9 \xC4\xB0I", "\xC3\x89t\xC3\xA9 \xC4\xB0i", "\xC3\x89T\xC3\xA9 \xC4\xB0I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(to_ascii_lower(c.input), c.lower);
    EXPECT_EQ(to_ascii_upper(c.input), c.upper);
  }
}

TEST(Text, ComparesHostsWithoutLeadingDotsOrCase) {
  struct Case {
    std::string_view input, comparable;
  };
  // Every leading dot goes, but a trailing one stays, so "orchard.com." and "orchard.com" remain
  // different hosts.
  const Case cases[] = {
      {"Music.Orchard.COM", "music.orchard.com"},
      {"..orchard.com", "orchard.com"},
      {"...", ""},
      {"orchard.com.", "orchard.com."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comparable_host(c.input), c.comparable) << c.input;
  }
}

TEST(Text, TellsAHostAtOrBelowADomain) {
  struct Case {
    std::string_view host, domain;
    bool below;
  };
  // The domain must be the whole host or follow a dot: "badorchard.com" ends in the right letters
  // and is still refused.
  const Case cases[] = {
      {"orchard.com", "orchard.com", true},        {"music.orchard.com", "orchard.com", true},
      {"a.b.orchard.com", "orchard.com", true},    {"badorchard.com", "orchard.com", false},
      {"orchard.com", "music.orchard.com", false}, {"orchard.com.cn", "orchard.com", false},
      {"orchard.co", "orchard.com", false},        {"", "orchard.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_at_or_below(c.host, c.domain), c.below) << c.host << " / " << c.domain;
  }
}

}  // namespace
}  // namespace sonalto::text
