/*
 * Follows an update check from the manifest's text to its result: parsing, picking the entry for a
 * platform, comparing versions and walking the endpoints. Most tests loop over a table of inputs
 * and expected results, with SCOPED_TRACE naming the failing case. Error texts are compared in
 * full, so a change of wording in the updater has to be made here too. The selection and decision
 * tests parse their bodies first through must_parse, while the endpoint test runs the whole chain
 * with canned HTTP answers.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonalto::updater {
namespace {

// Order is preference: the installer's own key is tried before the plain one.
const std::vector<std::string> kWindowsKeys = {"windows-x86_64-nsis", "windows-x86_64"};
// Also the expected result of build_platform_keys, so that test holds for a Linux x86_64 build.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64"};

// For literals known to be valid: value() throws on text that does not parse, which ends the test.
Version v(std::string_view text) {
  return parse_version(text).value();
}

// For bodies that should parse. A failure is recorded with the parser's message, and an empty
// Manifest is returned so that the remaining cases still run. The message is built only when the
// expectation fails, so error() is not touched on success.
Manifest must_parse(std::string_view body) {
  auto manifest = parse_manifest(body);
  EXPECT_TRUE(manifest.has_value()) << body << "\n" << manifest.error();
  return manifest.value_or(Manifest{});
}

// Unknown members are skipped at the top level and inside an entry, and url and signature may come
// in either order. The top-level pair is kept beside platforms; choosing between them is left to
// select_platform.
TEST(ManifestParse, ReadsEveryMember) {
  const Manifest m = must_parse(R"({
    "version": "v2.0.7",
    "notes": "Fixes",
    "pub_date": "2024-05-01T12:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://h/w.exe", "signature": "c2ln", "extra": [1]},
      "linux-x86_64": {"signature": "bGlu", "url": "https://h/sonalto"}
    },
    "url": "https://h/top",
    "signature": "dG9w",
    "unknown": {"nested": [true, null]}
  })");
  // The leading "v" is not part of the parsed version.
  EXPECT_EQ(m.version, v("2.0.7"));
  EXPECT_EQ(m.notes, "Fixes");
  EXPECT_EQ(m.pub_date, "2024-05-01T12:00:00Z");
  ASSERT_TRUE(m.platforms.has_value());
  // Compared as a vector, so the entries must also keep the order they have in the document.
  const std::vector<std::pair<std::string, PlatformEntry>> platforms = {
      {"windows-x86_64", {"https://h/w.exe", "c2ln"}},
      {"linux-x86_64", {"https://h/sonalto", "bGlu"}}};
  EXPECT_EQ(*m.platforms, platforms);
  EXPECT_EQ(m.url, "https://h/top");
  EXPECT_EQ(m.signature, "dG9w");
}

// `name` is accepted in place of `version`. A null optional member reads as if it were missing,
// while in RejectsWithExactText a null `version` is an error because one of the two names is
// required.
TEST(ManifestParse, AcceptsNameAndTreatsNullAsAbsent) {
  const Manifest m = must_parse(
      R"({"name": "2.1.0-beta.1", "notes": null, "pub_date": null, "platforms": null,
          "url": null, "signature": "x"})");
  EXPECT_EQ(m.version, v("2.1.0-beta.1"));
  EXPECT_FALSE(m.notes.has_value());
  EXPECT_FALSE(m.pub_date.has_value());
  EXPECT_FALSE(m.platforms.has_value());
  EXPECT_FALSE(m.url.has_value());
  EXPECT_EQ(m.signature, "x");
}

TEST(ManifestParse, RejectsWithExactText) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Columns count from 1: `{"version": "2.0.7"` is 19 characters long, so the missing brace is
  // reported at column 20. Member names are case-sensitive, and a repeated member is refused
  // rather than letting one of the values win. In the long version the newline is one of the 64
  // bytes kept, which leaves room for 63 of the 100 x's, although it prints as two characters.
  const Case cases[] = {
      {"",
       "the release manifest is not valid JSON: unexpected end of input, expected a value at "
       "line 1, column 1"},
      {R"({"version": "2.0.7")",
       "the release manifest is not valid JSON: expected ',' or '}' at line 1, column 20"},
      {"[]", "the release manifest is not a JSON object"},
      {R"("2.0.7")", "the release manifest is not a JSON object"},
      {"{}", "the `version` field was not set on the updater response"},
      {R"({"version": null})", "the `version` field was not set on the updater response"},
      {R"({"Version": "2.0.7"})", "the `version` field was not set on the updater response"},
      {R"({"version": "2.0.7", "version": "2.0.8"})",
       "the release manifest sets `version` more than once"},
      {R"({"version": "2.0.7", "url": "a", "url": "b"})",
       "the release manifest sets `url` more than once"},
      {R"({"version": "2.0.7", "name": "2.0.7"})",
       "the release manifest sets both `version` and `name`"},
      {R"({"version": 2})", "invalid type for `version`: expected a string"},
      {R"({"name": ["2.0.7"]})", "invalid type for `name`: expected a string"},
      {R"({"version": "2.0.7", "notes": 1})", "invalid type for `notes`: expected a string"},
      {R"({"version": "2.0.7", "pub_date": 0})", "invalid type for `pub_date`: expected a string"},
      {R"({"version": "2.0.7", "url": {}})", "invalid type for `url`: expected a string"},
      {R"({"version": "2.0.7", "signature": true})",
       "invalid type for `signature`: expected a string"},
      {R"({"version": "2.0.7", "platforms": []})",
       "invalid type for `platforms`: expected an object"},
      {R"({"version": "2.0"})",
       "invalid value for `version`: \"2.0\" is not a semantic version "
       "(expected major.minor.patch)"},
      {R"({"name": "v02.0.7"})",
       "invalid value for `name`: \"v02.0.7\" is not a semantic version "
       "(major version has a leading zero)"},
      // Long and unprintable input is escaped and cut.
      {R"({"version": "\n)" + std::string(100, 'x') + "\"}",
       "invalid value for `version`: \"\\n" + std::string(63, 'x') +
           "…\" is not a semantic version (expected major.minor.patch)"},
      {R"({"version": "2.0.7", "pub_date": "yesterday"})",
       "invalid value for `pub_date`: \"yesterday\""},
      {R"({"version": "2.0.7", "pub_date": "2024-05-01 12:00:00Z"})",
       "invalid value for `pub_date`: \"2024-05-01 12:00:00Z\""},
      {R"({"version": "2.0.7", "platforms": {"a": {"url": "u", "signature": "s"},
                                            "a": {"url": "u", "signature": "s"}}})",
       "the release manifest lists the platform `a` more than once"},
      {R"({"version": "2.0.7", "platforms": {"linux-x86_64": "https://h/p"}})",
       "invalid platform entry `linux-x86_64`: expected an object"},
      {R"({"version": "2.0.7", "platforms": {"k": {"signature": "s"}}})",
       "invalid platform entry `k`: the `url` field was not set"},
      {R"({"version": "2.0.7", "platforms": {"k": {"url": "u", "signature": null}}})",
       "invalid platform entry `k`: the `signature` field was not set"},
      {R"({"version": "2.0.7", "platforms": {"k": {"url": 1, "signature": "s"}}})",
       "invalid platform entry `k`: invalid type for `url`: expected a string"},
      {R"({"version": "2.0.7", "platforms": {"k": {"url": "u", "signature": ["s"]}}})",
       "invalid platform entry `k`: invalid type for `signature`: expected a string"},
      {R"({"version": "2.0.7", "platforms": {"k": {"url": "u", "url": "v", "signature": "s"}}})",
       "invalid platform entry `k`: `url` is set more than once"},
      {R"({"version": "2.0.7", "platforms": {"k\"\n": 1}})",
       "invalid platform entry `k\\\"\\n`: expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto manifest = parse_manifest(c.body);
    // Must be fatal: reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error(), c.error);
  }
}

// Builds an object holding depth - 1 nested arrays, so depth must be at least 1; zero would wrap
// around to a huge count. A depth of 16 gives the object and 15 arrays.
std::string nested_notes(std::size_t depth) {
  // The top-level object is the first level.
  return R"({"version": "2.0.7", "x": )" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

TEST(ManifestParse, BoundsSizeAndDepth) {
  const std::string small = R"({"version": "2.0.7"})";
  // Spaces after the closing brace are valid JSON, so the body can be padded to exactly the limit
  // and then pushed over it by a single byte.
  std::string at_limit = small + std::string(kMaxManifestBytes - small.size(), ' ');
  EXPECT_TRUE(parse_manifest(at_limit).has_value());
  at_limit += ' ';
  EXPECT_EQ(parse_manifest(at_limit).error(), "the release manifest is larger than 1 MiB");

  // As many platforms as fit, each looked at once.
  std::string many = R"({"version": "2.0.7", "platforms": {)";
  std::size_t count = 0;
  // The margin of 100 bytes covers the last entry and the closing braces: with a five-digit number
  // an entry takes 39 bytes including its comma.
  while (many.size() < kMaxManifestBytes - 100) {
    if (count > 0) many += ',';
    // The counter keeps the names distinct, as a repeated platform would be refused. Empty strings
    // are enough here, because parsing checks that url and signature are strings, not what they
    // contain.
    many += R"("k)" + std::to_string(count++) + R"(": {"url": "", "signature": ""})";
  }
  many += "}}";
  const auto crowded = parse_manifest(many);
  ASSERT_TRUE(crowded.has_value()) << crowded.error();
  EXPECT_EQ(crowded->platforms->size(), count);

  // 16 levels pass and 17 do not.
  EXPECT_TRUE(parse_manifest(nested_notes(16)).has_value());
  EXPECT_EQ(parse_manifest(nested_notes(17)).error(),
            "the release manifest is nested deeper than 16 levels");
  // These brackets are never closed, so the depth error has to be raised on the way down, before
  // the parser reaches the end of the input.
  EXPECT_EQ(parse_manifest(std::string(500'000, '[')).error(),
            "the release manifest is nested deeper than 16 levels");
}

TEST(ManifestPubDate, FollowsRfc3339) {
  // The accepted cases include lower-case t and z, a fraction, a leap second and the year 0000.
  // February 29 follows the Gregorian rule: 2000 is divisible by 400 and has one, 1900 is not and
  // has none. A fraction needs at least one digit, an offset needs its colon and stays below
  // 24:00, and nothing may follow the zone. "+024" guards against a number parser that would take
  // the sign as part of the year.
  const std::pair<std::string, bool> cases[] = {
      {"2024-05-01T12:00:00Z", true},
      {"2024-05-01t12:00:00z", true},
      {"2024-05-01T12:00:00.123456789+05:30", true},
      {"2024-05-01T12:00:00-00:00", true},
      {"2024-02-29T00:00:00Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"2016-12-31T23:59:60Z", true},
      {"0000-01-01T00:00:00Z", true},
      {"2023-02-29T00:00:00Z", false},
      {"1900-02-29T00:00:00Z", false},
      {"2024-04-31T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-00-01T00:00:00Z", false},
      {"2024-05-00T00:00:00Z", false},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T12:60:00Z", false},
      {"2024-05-01T12:00:61Z", false},
      {"2024-05-01T12:00:00", false},
      {"2024-05-01T12:00:00.Z", false},
      {"2024-05-01T12:00:00+0530", false},
      {"2024-05-01T12:00:00+24:00", false},
      {"2024-05-01T12:00:00+05:60", false},
      {"2024-05-01T12:00:00Z ", false},
      {"2024-05-01", false},
      {"2024-5-01T12:00:00Z", false},
      {"+024-05-01T12:00:00Z", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_rfc3339_date_time(text), ok);
  }
}

TEST(ManifestPlatform, BuildsTheKeyOfThisSystem) {
  // A Linux key is the system and architecture joined by a hyphen, with no second,
  // installer-specific key as on Windows.
  EXPECT_EQ(platform_keys("linux", "aarch64"), std::vector<std::string>{"linux-aarch64"});
  EXPECT_EQ(build_platform_keys(), kLinuxKeys);
}

// Once platforms is present it alone decides: with no matching key the result is an error, even if
// platforms is empty or a top-level url and signature exist. The top-level pair serves manifests
// without platforms.
TEST(ManifestPlatform, SelectsFirstKeyFoundOrTopLevel) {
  struct Case {
    std::string body;
    std::vector<std::string> keys;
    std::expected<PlatformEntry, std::string> expected;
  };
  const std::string nsis = R"("windows-x86_64-nsis": {"url": "N", "signature": "n"})";
  const std::string plain = R"("windows-x86_64": {"url": "P", "signature": "p"})";
  const std::string top = R"(, "url": "T", "signature": "t")";
  // The rest is appended straight after the version, so it must be empty or begin with a comma.
  const auto manifest = [](const std::string& rest) {
    return R"({"version": "2.0.7")" + rest + "}";
  };
  // In the first case the plain key stands first in the document, yet the nsis entry wins because
  // the caller's key order counts. The third case shows that keys match whole: "windows-x86_64"
  // does not find "windows-x86_64-nsis". When url and signature are both missing, url is the one
  // reported.
  const Case cases[] = {
      {manifest(R"(, "platforms": {)" + plain + ", " + nsis + "}"), kWindowsKeys,
       PlatformEntry{"N", "n"}},
      {manifest(R"(, "platforms": {)" + plain + "}" + top), kWindowsKeys, PlatformEntry{"P", "p"}},
      {manifest(R"(, "platforms": {)" + nsis + "}"),
       {"windows-x86_64"},
       std::unexpected("None of the fallback platforms `[\"windows-x86_64\"]` were found in the "
                       "response `platforms` object")},
      {manifest(R"(, "platforms": {"linux-x86_64": {"url": "L", "signature": "l"}})" + top),
       kWindowsKeys,
       std::unexpected("None of the fallback platforms `[\"windows-x86_64-nsis\", "
                       "\"windows-x86_64\"]` were found in the response `platforms` object")},
      {manifest(R"(, "platforms": {})"), kLinuxKeys,
       std::unexpected("None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
                       "response `platforms` object")},
      {manifest(top), kLinuxKeys, PlatformEntry{"T", "t"}},
      {manifest(R"(, "signature": "t")"), kLinuxKeys,
       std::unexpected("the `url` field was not set on the updater response")},
      {manifest(""), kLinuxKeys,
       std::unexpected("the `url` field was not set on the updater response")},
      {manifest(R"(, "url": "T")"), kLinuxKeys,
       std::unexpected("the `signature` field was not set on the updater response")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(select_platform(must_parse(c.body), c.keys), c.expected);
  }
}

// Selection comes first, so a manifest that lacks this platform is an error even when its version
// is not newer and there would be nothing to install.
TEST(ManifestDecide, SelectsBeforeComparing) {
  const std::string entry = R"(, "platforms": {"linux-x86_64": {"url": "U", "signature": "S"}})";
  struct Case {
    std::string body;
    CheckResult expected;
  };
  // Compared with 2.0.6: an equal version, its prerelease 2.0.6-beta and 1.0.0 all mean no update.
  // The Release carries the version without any leading v, so "vv2.1.0-rc.1+b.2" becomes
  // "2.1.0-rc.1+b.2", with prerelease and build kept.
  const Case cases[] = {
      {R"({"version": "v2.0.7")" + entry + "}", Release{"2.0.7", "U", "S"}},
      {R"({"name": "vv2.1.0-rc.1+b.2")" + entry + "}", Release{"2.1.0-rc.1+b.2", "U", "S"}},
      {R"({"version": "2.0.6")" + entry + "}", std::nullopt},
      {R"({"version": "2.0.6-beta")" + entry + "}", std::nullopt},
      {R"({"version": "1.0.0")" + entry + "}", std::nullopt},
      {R"({"version": "2.0.6", "platforms": {"windows-x86_64": {"url": "U", "signature": "S"}}})",
       std::unexpected("None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
                       "response `platforms` object")},
      {R"({"version": "1.0.0", "url": "U"})",
       std::unexpected("the `signature` field was not set on the updater response")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decide(must_parse(c.body), v("2.0.6"), kLinuxKeys), c.expected);
  }
}

// A 204 or a manifest that parses ends the loop, whatever selection then makes of it. Transport
// and parse failures are remembered, the latest replacing earlier ones, and the next endpoint is
// tried. Other statuses are passed over without being remembered, so "first" followed by a 500
// still reports "first", while a lone 404 gives the general message.
TEST(ManifestCheck, TriesEndpointsInOrder) {
  using Answer = std::expected<HttpResponse, std::string>;
  const std::string newer = R"({"version": "2.0.7", "url": "https://h/p", "signature": "S"})";
  const Release release{"2.0.7", "https://h/p", "S"};
  const std::string no_manifest = "Could not fetch a valid release JSON from the remote";
  struct Case {
    std::string name;
    std::vector<Answer> answers;  // one per endpoint, in order
    CheckResult expected;
    // How many endpoints must have been asked when the loop stops; it may not exceed the number of
    // answers.
    std::size_t fetched;
  };
  const Case cases[] = {
      {"204 is no update", {HttpResponse{204, "ignored"}}, std::nullopt, 1},
      {"200 newer", {HttpResponse{200, newer}}, release, 1},
      {"299 counts as success", {HttpResponse{299, newer}}, release, 1},
      {"404", {HttpResponse{404, newer}}, std::unexpected(no_manifest), 1},
      {"300", {HttpResponse{300, newer}}, std::unexpected(no_manifest), 1},
      {"199", {HttpResponse{199, newer}}, std::unexpected(no_manifest), 1},
      {"transport failure",
       {std::unexpected("error sending request")},
       std::unexpected("error sending request"),
       1},
      {"bad body",
       {HttpResponse{200, "<html>"}},
       std::unexpected("the release manifest is not valid JSON: unexpected character, "
                       "expected a value at line 1, column 1"),
       1},
      {"failure kept past a later 404",
       {std::unexpected("first"), HttpResponse{500, ""}},
       std::unexpected("first"),
       2},
      {"the latest failure wins",
       {std::unexpected("first"), HttpResponse{200, "{}"}},
       std::unexpected("the `version` field was not set on the updater response"),
       2},
      {"a later manifest clears failures",
       {std::unexpected("first"), HttpResponse{503, ""}, HttpResponse{200, newer},
        HttpResponse{200, "not reached"}},
       release,
       3},
      {"a later 204", {HttpResponse{404, ""}, HttpResponse{204, ""}}, std::nullopt, 2},
      {"selection failure ends the loop",
       {HttpResponse{200, R"({"version": "2.0.6"})"}, HttpResponse{200, newer}},
       std::unexpected("the `url` field was not set on the updater response"),
       1},
      {"no endpoints", {}, std::unexpected(no_manifest), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> endpoints;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      endpoints.push_back("https://e" + std::to_string(i));
    }
    std::vector<std::string> fetched;
    // Answers are handed out by call number, not by URL: after the first push_back the size is 1,
    // so answers[0] is returned. The lambda holds references to c and fetched, so it is good for
    // this round of the loop only.
    const Fetch fetch = [&](const std::string& url) {
      fetched.push_back(url);
      return c.answers[fetched.size() - 1];
    };
    EXPECT_EQ(check(endpoints, fetch, v("2.0.6"), kLinuxKeys), c.expected);
    // Comparing the URLs as well as the result shows that the endpoints were asked in order, once
    // each, and that none was asked after the loop should have ended.
    EXPECT_EQ(fetched,
              std::vector<std::string>(endpoints.begin(),
                                       endpoints.begin() + static_cast<std::ptrdiff_t>(c.fetched)));
  }
}

TEST(ManifestEndpoints, RequireHttps) {
  const std::string insecure =
      "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    std::vector<std::string> endpoints;
    std::expected<void, std::string> expected;
  };
  // The scheme is compared without regard to case, and one bad endpoint refuses the list even
  // after a good one. A missing scheme or an empty host gets the same message as plain http, while
  // an empty list has its own. The `{}` results stand for success.
  const Case cases[] = {
      {{"https://updates.sonalto.app/desktop/latest.json"}, {}},
      {{"HTTPS://updates.sonalto.app/latest.json", "https://b/"}, {}},
      {{}, std::unexpected("Updater does not have any endpoints set.")},
      {{"http://updates.sonalto.app/latest.json"}, std::unexpected(insecure)},
      {{"https://a/", "ftp://b/"}, std::unexpected(insecure)},
      {{"updates.sonalto.app/latest.json"}, std::unexpected(insecure)},
      {{"https:///"}, std::unexpected(insecure)},
  };
  for (const Case& c : cases) {
    // back() is undefined on an empty vector, so the case without endpoints needs a name of its
    // own.
    SCOPED_TRACE(c.endpoints.empty() ? "none" : c.endpoints.back());
    EXPECT_EQ(validate_endpoints(c.endpoints), c.expected);
  }
}

}  // namespace
}  // namespace sonalto::updater
