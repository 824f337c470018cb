/*
 * Pins down how version strings are read, ordered and written back. Tables give parse_version good
 * and bad texts with the exact parts or error expected, and the order tests compare the parsed
 * values with <=>, == and >. must_parse links the two halves: it turns a text into a Version for
 * the tests that are about ordering or output, not parsing.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonalto::updater {
namespace {

// A bad text is recorded as a failure and a default Version is returned, so the calling test goes
// on. The streamed message is evaluated only on failure, which keeps error() from being called on
// a result that holds a value.
Version must_parse(std::string_view text) {
  auto version = parse_version(text);
  EXPECT_TRUE(version.has_value()) << text << ": " << version.error();
  return version.value_or(Version{});
}

TEST(VersionParse, ReadsEveryPart) {
  struct Case {
    std::string text;
    Version expected;
  };
  // Leading v's are dropped, however many. In "1.2.3--" the first dash opens the pre-release and
  // the second is its identifier. Build identifiers keep their zeros, so "007" stays as written.
  // 18446744073709551615 is the largest 64-bit value.
  const Case cases[] = {
      {"2.0.6", {2, 0, 6, {}, {}}},
      {"v2.0.7", {2, 0, 7, {}, {}}},
      {"vvv0.0.0", {0, 0, 0, {}, {}}},
      {"1.2.3-beta", {1, 2, 3, {"beta"}, {}}},
      {"1.2.3-alpha.1.x-y", {1, 2, 3, {"alpha", "1", "x-y"}, {}}},
      {"1.2.3-0", {1, 2, 3, {"0"}, {}}},
      {"1.2.3--", {1, 2, 3, {"-"}, {}}},
      {"1.2.3+build.007", {1, 2, 3, {}, {"build", "007"}}},
      {"1.2.3-rc.1+sha.5114f85", {1, 2, 3, {"rc", "1"}, {"sha", "5114f85"}}},
      {"1.2.3+b-1.c", {1, 2, 3, {}, {"b-1", "c"}}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = parse_version(c.text);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, c.expected);
  }
}

TEST(VersionParse, RejectsWithReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Numbers are bounded at 64 bits, so 18446744073709551616, one above the largest, is too large.
  // In "2.0.+6" the plus sign already opens the build metadata, which leaves the patch empty.
  // Leading zeros are refused in a pre-release number such as "01", though build metadata allows
  // them.
  const Case cases[] = {
      {"", "empty version"},
      {"vv", "empty version"},
      {"V2.0.6", "major version is not a number"},
      {" 2.0.6", "major version is not a number"},
      {"2.0", "expected major.minor.patch"},
      {"2", "expected major.minor.patch"},
      {"2.0.6.1", "expected major.minor.patch"},
      {".0.6", "major version is empty"},
      {"2..6", "minor version is empty"},
      {"2.0.", "patch version is empty"},
      {"02.0.6", "major version has a leading zero"},
      {"2.00.6", "minor version has a leading zero"},
      {"2.0.06", "patch version has a leading zero"},
      {"2.0.6 ", "patch version is not a number"},
      {"2.x.6", "minor version is not a number"},
      {"2.0.+6", "patch version is empty"},
      {"18446744073709551616.0.0", "major version is too large"},
      {"2.0.6-", "empty pre-release identifier"},
      {"2.0.6-a..b", "empty pre-release identifier"},
      {"2.0.6-beta.", "empty pre-release identifier"},
      {"2.0.6-01", "pre-release identifier has a leading zero"},
      {"2.0.6-be_ta", "invalid character in pre-release"},
      {"2.0.6+", "empty build metadata identifier"},
      {"2.0.6+a+b", "invalid character in build metadata"},
      {"2.0.6+é", "invalid character in build metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = parse_version(c.text);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), c.error);
  }
}

// Each list is in strictly ascending order; every pair is compared both ways.
TEST(VersionOrder, FollowsPrecedence) {
  // The 23-digit identifier does not fit in 64 bits, so pre-release numbers have to be compared
  // without converting them to one. In the last chain +7 comes before +007: equal as numbers, yet
  // still two different versions with a fixed order.
  const std::vector<std::vector<std::string>> chains = {
      // SemVer's own examples.
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      // Numbers compare as numbers, not text.
      {"2.0.9", "2.0.10", "2.9.0", "2.10.0", "9.0.0", "10.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-A", "1.0.0-a"},
      {"2.0.6-beta", "2.0.6", "v2.0.7"},
      // Build metadata breaks ties last.
      {"2.0.6-rc.1+zzz", "2.0.6", "2.0.6+1", "2.0.6+7", "2.0.6+007", "2.0.6+10", "2.0.6+a",
       "2.0.6+a.0", "2.0.7"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        SCOPED_TRACE(chain[i] + " vs " + chain[j]);
        const Version a = must_parse(chain[i]);
        const Version b = must_parse(chain[j]);
        // The lists ascend, so the positions give the expected answer: for i = 2 and j = 5 the
        // result must be less, and for the swapped pair greater.
        EXPECT_EQ(a <=> b, i <=> j);
        // Equality has to agree with the order: two versions are equal only at the same position,
        // so a tie between neighbours would fail here.
        EXPECT_EQ(a == b, i == j);
      }
    }
  }
}

TEST(VersionOrder, NewerThanRunning) {
  const Version running = must_parse("2.0.6");
  struct Case {
    std::string manifest;
    bool newer;
  };
  // 2.1.0-0 is newer because the minor number decides before the pre-release is looked at;
  // 2.0.6-beta has the same three numbers as the running version, so there the pre-release makes
  // it older.
  const Case cases[] = {
      {"v2.0.7", true},  {"2.0.6", false},  {"v2.0.6", false}, {"2.0.6-beta", false},
      {"2.0.5", false},  {"2.1.0-0", true}, {"3.0.0", true},   {"1.99.99", false},
      {"2.0.6+1", true},  // build metadata is the last tie-break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(must_parse(c.manifest) > running, c.newer);
  }
}

TEST(VersionToString, WritesSemanticVersionForm) {
  // The output is not always the input: leading v's are gone, while the zeros in build metadata
  // stay.
  const std::pair<std::string, std::string> cases[] = {
      {"v2.0.7", "2.0.7"},
      {"0.0.0", "0.0.0"},
      {"1.2.3-alpha.1", "1.2.3-alpha.1"},
      {"1.2.3+build.007", "1.2.3+build.007"},
      {"vv1.2.3-rc.1+sha.5114f85", "1.2.3-rc.1+sha.5114f85"},
      {"18446744073709551615.1.2", "18446744073709551615.1.2"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_string(must_parse(text)), expected);
  }
}

}  // namespace
}  // namespace sonalto::updater
