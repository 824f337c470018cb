#include "shell/cookies/cookie_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace sonalto::cookies {
namespace {

namespace fs = std::filesystem;
using sonalto::testing::read;
using sonalto::testing::with_file_size_limit;
using sonalto::testing::write;
using namespace std::string_literals;

// Seconds added to the clock when a cookie has no expiry on conversion or a past one on restore:
// 180 days of 86,400 seconds.
constexpr std::int64_t k_lifetime = 15'552'000;
// Earlier than the 1'800'000'000 that make_cookie sets, so its cookies count as current unless a
// test changes the expiry.
constexpr std::int64_t k_now = 1'700'000'000;

// A copy of `value` after `change`.
template <class T, class Change>
T changed(T value, const Change& change) {
  change(value);
  return value;
}

StoredCookie make_cookie(std::string name, std::string value, std::string domain) {
  StoredCookie c;
  c.url = "https://" + domain.substr(std::min(domain.find_first_not_of('.'), domain.size())) + "/";
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = "/";
  c.secure = true;
  c.http_only = true;
  c.expiration_date = 1'800'000'000;
  c.same_site = "lax";
  return c;
}

// ---- Which cookies matter ------------------------------------------------------------------

TEST(CookieDomain, MatchesTheFourDomainsAndTheirSubdomainsOnly) {
  // Leading dots and case are ignored, and a match must begin at a label: notorchardcloud.com ends
  // in the right letters but has no dot before them. Nothing is trimmed, so a leading blank or a
  // trailing dot makes the name foreign.
  const std::pair<std::string_view, bool> cases[] = {
      {"orchardcloud.com", true},
      {"OrchardCloud.COM", true},
      {".orchardcloud.com", true},
      {"...oRcHaRdClOuD.cOm", true},
      {"orchard.com", true},
      {"orchardcloud.com.cn", true},
      {"orchard.com.cn", true},
      {"www.orchardcloud.com", true},
      {"a.b.orchard.com", true},
      {".IDM.orchard.com.cn", true},
      {"mail.orchardcloud.com.cn", true},
      {"notorchardcloud.com", false},
      {"evilorchard.com", false},
      {"xorchard.com.cn", false},
      {"orchard.com.evil", false},
      {"orchard.com.", false},
      {"orchard.co", false},
      {"com", false},
      {".cn", false},
      {" orchard.com", false},
      {"", false},
      {"...", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(is_cookie_domain(text), expected);
  }
}

TEST(CookieDomain, Normalising) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // A bare registrable domain becomes a domain cookie.
      {"orchard.com", ".orchard.com"},
      {"ORCHARD.com", ".orchard.com"},
      {"orchardcloud.com", ".orchardcloud.com"},
      {"orchardcloud.com.cn", ".orchardcloud.com.cn"},
      {"Orchard.Com.CN", ".orchard.com.cn"},
      // Hosts stay host-only.
      {"www.orchardcloud.com", "www.orchardcloud.com"},
      {"WWW.OrchardCloud.com", "www.orchardcloud.com"},
      {"idm.orchard.com.cn", "idm.orchard.com.cn"},
      {"other.example", "other.example"},
      {"notorchard.com", "notorchard.com"},
      // Dot-prefixed names keep their dots.
      {".Orchard.COM", ".orchard.com"},
      {"..orchard.com", "..orchard.com"},
      {".WWW.orchardcloud.com", ".www.orchardcloud.com"},
      // Unicode blanks at both ends go; inner ones stay.
      {" orchard.com\t\n", ".orchard.com"},
      {"\xC2\xA0orchard.com\xE3\x80\x80", ".orchard.com"},
      {"\xE2\x80\x83.Orchard.com\xE2\x80\xA8", ".orchard.com"},
      {"orchard .com", "orchard .com"},
      {"   ", ""},
      {"\xC2\x85\r\v\f", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(normalize_cookie_domain(text), expected);
  }
}

TEST(CookieAuthName, TheTwoTokenNamesInAnyCase) {
  // The whole name must match. One letter more, one less or a leading blank makes it an ordinary
  // cookie, so a name that merely starts alike does not count as a sign-in.
  const std::pair<std::string_view, bool> cases[] = {
      {"X-ORCHARD-WEBAUTH-TOKEN", true},
      {"x-orchard-webauth-token", true},
      {"X-Orchard-WebAuth-Token", true},
      {"X-ORCHARD-DS-WEB-SESSION-TOKEN", true},
      {"x-orchard-ds-web-session-token", true},
      {"X-ORCHARD-WEBAUTH-TOKENX", false},
      {"x-orchard-ds-web-session-token2", false},
      {"X-ORCHARD-WEBAUTH-TOKE", false},
      {" X-ORCHARD-WEBAUTH-TOKEN", false},
      {"X-ORCHARD-DS-WEB-SESSION", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(is_auth_cookie_name(name), expected);
  }
}

TEST(CookieAuthName, SetIsSignedInWhenAnyCookieIsAnAuthCookie) {
  const StoredCookie other = make_cookie("dslang", "en", ".orchard.com");
  const StoredCookie token = make_cookie("x-orchard-webauth-token", "t", ".orchard.com");
  // No cookies at all means signed out; otherwise one match is enough, whatever stands beside it.
  EXPECT_FALSE(has_auth_cookie({}));
  EXPECT_FALSE(has_auth_cookie({other, other}));
  EXPECT_TRUE(has_auth_cookie({other, token}));
  EXPECT_TRUE(has_auth_cookie({token}));
}

// ---- Fingerprint ---------------------------------------------------------------------------

TEST(CookieFingerprint, IgnoresOrderPathFlagsAndExpiry) {
  const std::vector<StoredCookie> base = {make_cookie("b", "2", ".orchard.com"),
                                          make_cookie("a", "1", "www.orchardcloud.com")};
  // Name, domain and value make up the fingerprint. The fields changed in the first table are left
  // out, so a change in them alone does not look like a new set of cookies.
  const std::string fingerprint = cookie_fingerprint(base);

  const std::vector<std::function<void(std::vector<StoredCookie>&)>> same = {
      [](auto& l) { std::swap(l[0], l[1]); },
      [](auto& l) { l[0].expiration_date = 1; },
      [](auto& l) { l[1].secure = !l[1].secure; },
      [](auto& l) { l[1].http_only = !l[1].http_only; },
      [](auto& l) { l[0].path = "/other"; },
      [](auto& l) { l[0].url = ""; },
      [](auto& l) { l[0].same_site = "strict"; },
  };
  for (std::size_t i = 0; i < same.size(); ++i) {
    SCOPED_TRACE(i);
    auto list = base;
    same[i](list);
    EXPECT_EQ(cookie_fingerprint(list), fingerprint);
  }

  // The last change repeats a cookie already present: duplicates count, so the fingerprint is that
  // of a list, not of a set.
  const std::vector<std::function<void(std::vector<StoredCookie>&)>> different = {
      [](auto& l) { l[0].value = "3"; },
      [](auto& l) { l[1].name = "c"; },
      [](auto& l) { l[1].domain = ".orchardcloud.com"; },
      [](auto& l) { l.pop_back(); },
      [](auto& l) { l.push_back(l[0]); },
  };
  for (std::size_t i = 0; i < different.size(); ++i) {
    SCOPED_TRACE(i);
    auto list = base;
    different[i](list);
    EXPECT_NE(cookie_fingerprint(list), fingerprint);
  }
}

TEST(CookieFingerprint, SortedLinesJoinedByNul) {
  EXPECT_EQ(cookie_fingerprint({}), "");
  EXPECT_EQ(cookie_fingerprint({make_cookie("n", "v", ".orchard.com")}), "n\n.orchard.com\nv");
  // The lines are sorted whole, so the two cookies a at d1 are ordered by value, 0 before 1. The s
  // suffix is needed because the expected text holds NUL bytes, and a plain literal turned into a
  // string would end at the first.
  EXPECT_EQ(cookie_fingerprint({make_cookie("b", "2", "d2"), make_cookie("a", "1", "d1"),
                                make_cookie("a", "0", "d1")}),
            "a\nd1\n0\0a\nd1\n1\0b\nd2\n2"s);
}

// ---- The file format -----------------------------------------------------------------------

TEST(CookieFile, RoundTripIsByteExact) {
  StoredCookie token =
      make_cookie("X-ORCHARD-WEBAUTH-TOKEN", "a\"b\\c\x01 \xC3\xA9/", ".orchard.com");
  // The second cookie has both flags off, an empty value and URL, and a negative expiry, so a
  // writer that left out empty or false members would be caught.
  StoredCookie session = make_cookie("sid", "", "www.orchardcloud.com.cn");
  session.path = "/notes";
  session.url = "";
  session.secure = false;
  session.http_only = false;
  session.expiration_date = -1;
  session.same_site = "no_restriction";
  const std::vector<StoredCookie> list = {token, session};
  const std::string text =
      "[\n"
      "  {\n"
      "    \"url\": \"https://orchard.com/\",\n"
      "    \"name\": \"X-ORCHARD-WEBAUTH-TOKEN\",\n"
      "    \"value\": \"a\\\"b\\\\c\\u0001 \xC3\xA9/\",\n"
      "    \"domain\": \".orchard.com\",\n"
      "    \"path\": \"/\",\n"
      "    \"secure\": true,\n"
      "    \"httpOnly\": true,\n"
      "    \"expirationDate\": 1800000000,\n"
      "    \"sameSite\": \"lax\"\n"
      "  },\n"
      "  {\n"
      "    \"url\": \"\",\n"
      "    \"name\": \"sid\",\n"
      "    \"value\": \"\",\n"
      "    \"domain\": \"www.orchardcloud.com.cn\",\n"
      "    \"path\": \"/notes\",\n"
      "    \"secure\": false,\n"
      "    \"httpOnly\": false,\n"
      "    \"expirationDate\": -1,\n"
      "    \"sameSite\": \"no_restriction\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(serialize_cookie_file(list), text);
  EXPECT_EQ(parse_cookie_file(text), list);
  // An empty list can be written but does not read back as one: parse_cookie_file refuses [] in
  // the tests below.
  EXPECT_EQ(serialize_cookie_file({}), "[]");
}

// A record as (key, raw JSON) pairs, so that tests can vary one member at a time.
using Members = std::vector<std::pair<std::string, std::string>>;

// The second part of each pair is JSON as it stands in the file, so texts carry their own quotes
// and a test can put in something invalid. The values must agree with record_cookie, which parsed
// results are compared with.
const Members k_record = {
    {"url", R"("https://orchard.com/")"},
    {"name", R"("n")"},
    {"value", R"("v")"},
    {"domain", R"(".orchard.com")"},
    {"path", R"("/")"},
    {"secure", "true"},
    {"httpOnly", "false"},
    {"expirationDate", "1800000000"},
    {"sameSite", R"("lax")"},
};

StoredCookie record_cookie() {
  StoredCookie c = make_cookie("n", "v", ".orchard.com");
  // make_cookie sets http_only, but k_record says false; without this line the comparisons would
  // fail.
  c.http_only = false;
  return c;
}

std::string object(const Members& members) {
  std::string out = "{";
  for (const auto& [key, raw] : members) {
    // A length above 1 means that something follows the opening brace, so a comma is due. Nothing
    // is escaped or checked for duplicates, which lets the tests build faulty records.
    if (out.size() > 1) out += ", ";
    out += "\"" + key + "\": " + raw;
  }
  return out + "}";
}

std::string array(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (const auto& element : elements) {
    if (out.size() > 1) out += ", ";
    out += element;
  }
  return out + "]";
}

// Replaces the value in place, so the members keep their order. The key must be one of k_record's:
// another one changes nothing and gives back the plain record.
Members with(std::string key, std::string raw) {
  Members m = k_record;
  for (auto& member : m) {
    if (member.first == key) member.second = raw;
  }
  return m;
}

Members without(std::string_view key) {
  Members m;
  for (const auto& member : k_record) {
    if (member.first != key) m.push_back(member);
  }
  return m;
}

// Appends even when the key is already there, which is how the duplicate cases are made. base is
// taken by value, so calls can be nested to add two members.
Members plus(Members base, std::string key, std::string raw) {
  base.emplace_back(std::move(key), std::move(raw));
  return base;
}

TEST(CookieFile, Accepts) {
  const std::string good = object(k_record);
  const Members reordered(k_record.rbegin(), k_record.rend());

  // A record without url is accepted and reads as having an empty one. Keys are matched by exact
  // case, so Name is an unknown key and may hold a number. Values are kept as written, even an odd
  // sameSite, and expirationDate reaches down to the lowest 64-bit integer.
  const std::pair<std::string, std::vector<StoredCookie>> cases[] = {
      {array({good}), {record_cookie()}},
      {" \r\n\t" + array({good, good}) + "\n ", {record_cookie(), record_cookie()}},
      {array({object(without("url"))}), {changed(record_cookie(), [](auto& c) { c.url = ""; })}},
      {array({object(reordered)}), {record_cookie()}},
      // Unknown keys, whatever they hold, and even twice.
      {array({object(plus(k_record, "extra", R"({"a": [1, {"b": null}]})"))}), {record_cookie()}},
      {array({object(plus(plus(k_record, "x", "1.5e3"), "x", "[]"))}), {record_cookie()}},
      {array({object(plus(k_record, "Name", "7"))}), {record_cookie()}},
      {array({object(with("name", R"("")")), object(with("sameSite", R"("Weird")")),
              object(with("expirationDate", "-9223372036854775808"))}),
       {changed(record_cookie(), [](auto& c) { c.name = ""; }),
        changed(record_cookie(), [](auto& c) { c.same_site = "Weird"; }),
        changed(record_cookie(),
                [](auto& c) { c.expiration_date = std::numeric_limits<std::int64_t>::min(); })}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_cookie_file(text), expected);
  }
}

TEST(CookieFile, UnknownKeysAreNotWrittenBack) {
  const auto parsed = parse_cookie_file(array({object(plus(k_record, "extra", "1"))}));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(serialize_cookie_file(*parsed).find("extra"), std::string::npos);
}

TEST(CookieFile, Rejects) {
  const std::string good = object(k_record);
  // One fault anywhere refuses the whole text, even with good records around it; nothing is loaded
  // in part. A known member given twice is a fault, even with the same value. expirationDate must
  // be written as a plain integer: 1800000000.0 is refused though it equals a whole number, and
  // 9223372036854775808 is one more than a signed 64-bit integer holds.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty text", ""},
      {"blanks", " \n "},
      {"empty array", "[]"},
      {"empty array with blanks", " [ \n ] "},
      {"truncated", array({good}).substr(0, 60)},
      {"unterminated array", "[" + good},
      {"object instead of array", good},
      {"null", "null"},
      {"number element", array({good, "1"})},
      {"array element", array({"[]"})},
      {"null element", array({"null"})},
      {"text element", array({R"("x")"})},
      {"trailing comma", "[" + good + ",]"},
      {"trailing text", array({good}) + " x"},
      {"second value", array({good}) + "[]"},
      {"byte order mark", "\xEF\xBB\xBF" + array({good})},
      {"duplicate name", array({object(plus(k_record, "name", R"("n")"))})},
      {"duplicate url", array({object(plus(k_record, "url", R"("")"))})},
      {"duplicate secure", array({object(plus(k_record, "secure", "true"))})},
      {"duplicate expirationDate", array({object(plus(k_record, "expirationDate", "1800000000"))})},
      {"url number", array({object(with("url", "5"))})},
      {"name number", array({object(with("name", "1"))})},
      {"value null", array({object(with("value", "null"))})},
      {"domain boolean", array({object(with("domain", "true"))})},
      {"path array", array({object(with("path", "[]"))})},
      {"secure text", array({object(with("secure", R"("true")"))})},
      {"httpOnly number", array({object(with("httpOnly", "0"))})},
      {"expirationDate text", array({object(with("expirationDate", R"("1800000000")"))})},
      {"expirationDate boolean", array({object(with("expirationDate", "true"))})},
      {"expirationDate null", array({object(with("expirationDate", "null"))})},
      {"expirationDate fraction", array({object(with("expirationDate", "1800000000.0"))})},
      {"expirationDate half", array({object(with("expirationDate", "1.5"))})},
      {"expirationDate exponent", array({object(with("expirationDate", "18e8"))})},
      {"expirationDate upper exponent", array({object(with("expirationDate", "1E9"))})},
      {"expirationDate negative zero", array({object(with("expirationDate", "-0.0"))})},
      {"expirationDate beyond int64",
       array({object(with("expirationDate", "9223372036854775808"))})},
      {"sameSite object", array({object(with("sameSite", "{}"))})},
      {"invalid byte", array({object(with("value", "\"a\xFF\""))})},
      {"overlong form", array({object(with("value", "\"\xC0\xAF\""))})},
      {"surrogate", array({object(with("value", "\"\xED\xA0\x80\""))})},
      {"truncated sequence", array({object(with("value", "\"\xE2\x82\""))})},
      {"one bad record among good ones", array({good, object(without("name")), good})},
  };
  // Adds one case for each required member. url is skipped because a record without it is
  // accepted.
  for (const auto& [key, raw] : k_record) {
    if (key != "url") cases.emplace_back("missing " + key, array({object(without(key))}));
  }
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(parse_cookie_file(text), std::nullopt);
  }
}

std::vector<StoredCookie> many_cookies(std::size_t count) {
  std::vector<StoredCookie> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(make_cookie("cookie-" + std::to_string(i),
                               "0123456789abcdef0123456789abcdef" + std::to_string(i),
                               i % 2 == 0 ? ".orchard.com" : "www.orchardcloud.com"));
  }
  return list;
}

// CPU time of this thread: other processes on a busy machine barely change it.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reading grows with the file, not with its square. Only times compared within the test count,
// never a bound in seconds: ten times the records costs about ten times as much when linear and a
// hundred times when quadratic. The smaller file is read a few times and its fastest read kept,
// so a moment's hiccup cannot make it look cheap.
TEST(CookieFile, HundredThousandRecordsLoadInTimeLinearInTheirNumber) {
  const auto few = many_cookies(10'000);
  const auto many = many_cookies(100'000);
  const std::string few_text = serialize_cookie_file(few);
  const std::string many_text = serialize_cookie_file(many);
  // A text over the limit would be refused, and the timing would then say nothing about how
  // reading grows.
  ASSERT_LE(many_text.size(), k_max_cookie_file_bytes);

  auto timed_parse = [](const std::string& text, const std::vector<StoredCookie>& expected) {
    const double start = thread_seconds();
    const auto parsed = parse_cookie_file(text);
    // The clock is stopped before the comparison with the expected list, whose cost would
    // otherwise be counted as parsing.
    const double took = thread_seconds() - start;
    EXPECT_TRUE(parsed && *parsed == expected);
    return took;
  };
  double few_took = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i)
    few_took = std::min(few_took, timed_parse(few_text, few));
  const double many_took = timed_parse(many_text, many);
  std::cout << "[          ] " << many_text.size() << " bytes, 100000 records parsed in "
            << many_took << " s of CPU, 10000 in " << few_took << " s\n";
  // The factor 30 lies between the 10 expected of linear growth and the 100 of quadratic, about
  // three times away from either, which leaves room for noise.
  EXPECT_LT(many_took, 30 * few_took);
}

// However deep the nesting, it is refused at the depth bound, without recursing into it.
TEST(CookieFile, NestingIsReadUpToItsBoundAndRefusedPastIt) {
  // Records sit two levels deep; what an unknown key holds adds to that.
  auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
      text += "{\"a\": ";
    return text + "1" + std::string(levels, '}');
  };
  // The array and the record use up two levels, so with this many more the text is exactly as deep
  // as the limit, and one further level is past it.
  const std::size_t room = k_max_cookie_file_depth - 2;
  EXPECT_EQ(parse_cookie_file(array({object(plus(k_record, "extra", nested(room)))})),
            std::vector<StoredCookie>{record_cookie()});
  EXPECT_EQ(parse_cookie_file(array({object(plus(k_record, "extra", nested(room + 1)))})),
            std::nullopt);

  // A reader that stops at the limit refuses a million brackets early; one that called itself for
  // each could use up the stack and crash the test.
  const std::size_t depth = 1'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(parse_cookie_file(deep), std::nullopt);
  EXPECT_EQ(parse_cookie_file(array({object(plus(k_record, "extra", nested(1000)))})),
            std::nullopt);
  // The reason is the depth, as the reader the cookie file uses says it.
  json::ParseOptions options;
  // parse_cookie_file gives no reason for a refusal, so the JSON reader is called directly, with
  // the same limit, to see its error.
  options.max_depth = k_max_cookie_file_depth;
  auto refused = json::parse(deep, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), json::k_too_deep);
}

TEST(CookieFile, TextsAboveTheSizeLimitAreRefused) {
  const std::string valid = array({object(k_record)});
  // Blanks after the array are valid JSON, so the text stays readable and only its length changes:
  // exactly at the limit it is accepted, one byte more is refused.
  std::string padded = valid + std::string(k_max_cookie_file_bytes - valid.size(), ' ');
  EXPECT_TRUE(parse_cookie_file(padded).has_value());
  padded += ' ';
  EXPECT_EQ(parse_cookie_file(padded), std::nullopt);
}

// ---- Reading and writing the file -----------------------------------------------------------

mode_t permission_bits(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Used to spot leftover temporary files. A set makes the names comparable, as the order in which a
// folder is listed is unspecified.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> result;
  for (const auto& entry : fs::directory_iterator(dir))
    result.insert(entry.path().filename());
  return result;
}

// The umask cannot widen modes, but a permissive one shows that we do not rely on it.
class CookieStoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.path().empty());
    // The umask belongs to the whole process, not to the fixture, so the old one is kept and put
    // back in TearDown; otherwise later tests would create files with wider modes.
    old_umask = ::umask(0);
  }
  void TearDown() override { ::umask(old_umask); }

  // In the temporary folder: a valid file, valid empty ones, and every kind of file that is not
  // a cookie file or that must not be read.
  void make_sample_files() {
    const fs::path dir = temp.path();
    write(dir / "valid.json", array({object(k_record)}));
    write(dir / "empty.json", "[]");
    write(dir / "spaced.json", " [ ]\n");
    write(dir / "broken.json", "[{");
    write(dir / "object.json", "{}");
    // The byte E9 is é in Latin-1 but is not valid UTF-8 before a quote, so only the encoding of
    // this file is wrong, not its JSON structure.
    write(dir / "latin1.json", array({object(with("value", "\"caf\xE9\""))}));
    fs::create_directories(dir / "folder.json");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // reader that did not check the file type could hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // Sparse, and far beyond memory: reading it is no option.
    std::ofstream(dir / "huge.json").close();
    std::error_code error;
    // The size becomes 2 to the 40th bytes, 1 TiB, without data being written. The shift is done
    // in uintmax_t because a 32-bit int could not hold the result.
    fs::resize_file(dir / "huge.json", std::uintmax_t{1} << 40, error);
    ASSERT_FALSE(error) << error.message();
  }

  testing::TempDir temp;
  mode_t old_umask = 0;
};

TEST_F(CookieStoreFiles, SaveCreatesAnOwnerOnlyFolderAndFile) {
  // Neither share nor the folder inside it exists yet, so the save has to create both, and the
  // modes of both are checked below.
  const fs::path data = temp.path() / "share" / "app.sonalto.Sonalto";
  const fs::path path = cookie_file_path(data);
  const std::vector<StoredCookie> list = {
      make_cookie("X-ORCHARD-WEBAUTH-TOKEN", "t", ".orchard.com")};

  ASSERT_EQ(save_stored_cookies(path, list), (std::expected<void, std::string>{}));
  EXPECT_EQ(read(path), serialize_cookie_file(list));
  EXPECT_EQ(load_stored_cookies(path), list);
  EXPECT_EQ(permission_bits(temp.path() / "share"), 0700u);
  EXPECT_EQ(permission_bits(data), 0700u);
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_EQ(names_in(data), (std::set<std::string>{"cookies.json"}));

  // A replaced file gets the owner-only mode whatever the old one had.
  ::chmod(path.c_str(), 0644);
  const auto more = many_cookies(3);
  ASSERT_EQ(save_stored_cookies(path, more), (std::expected<void, std::string>{}));
  EXPECT_EQ(load_stored_cookies(path), more);
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_EQ(names_in(data), (std::set<std::string>{"cookies.json"}));
}

TEST_F(CookieStoreFiles, EmptyStoreIsTwoBytesAndLoadsAsAbsent) {
  const fs::path data = temp.path() / "data";
  const fs::path path = cookie_file_path(data);
  ASSERT_EQ(write_empty_store(path), (std::expected<void, std::string>{}));
  EXPECT_EQ(read(path), "[]");
  EXPECT_EQ(permission_bits(data), 0700u);
  EXPECT_EQ(permission_bits(path), 0600u);
  // For load_stored_cookies an empty store is the same as no file; read_cookie_store keeps the two
  // apart.
  EXPECT_EQ(load_stored_cookies(path), std::nullopt);

  ASSERT_TRUE(save_stored_cookies(path, many_cookies(2)).has_value());
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(write_empty_store(path), (std::expected<void, std::string>{}));
  EXPECT_EQ(read(path), "[]");
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_EQ(names_in(data), (std::set<std::string>{"cookies.json"}));
}

TEST_F(CookieStoreFiles, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
  const std::string secret = "SECRET-COOKIE-VALUE";
  const std::vector<StoredCookie> list = {
      make_cookie("X-ORCHARD-WEBAUTH-TOKEN", secret, ".orchard.com")};
  using Write = std::function<std::expected<void, std::string>(const fs::path&)>;
  const Write save = [&](const fs::path& p) { return save_stored_cookies(p, list); };
  const Write empty = [](const fs::path& p) { return write_empty_store(p); };

  const struct {
    std::string what;
    Write write_file;
    // Prepares `dir` and returns the path to write.
    std::function<fs::path(const fs::path&)> setup;
    // The limit in bytes that holds during the write. 16 is too small for the saved list and 1 too
    // small for the two bytes of an empty store, so those writes fail; RLIM_INFINITY leaves the
    // other rows to fail by the state of the folder.
    rlim_t size_limit;
    // Names the step that must fail. A save reports mkdir, the temporary file or the rename, while
    // write_empty_store reports mkdir or cookies.json.
    std::string_view prefix;
  } cases[] = {
      {"save, parent is a file", save,
       [](const fs::path& d) {
         write(d / "data", "x");
         return d / "data" / "cookies.json";
       },
       RLIM_INFINITY, "mkdir: "},
      {"save, target is a folder", save,
       [](const fs::path& d) {
         fs::create_directories(d / "cookies.json" / "inside");
         return d / "cookies.json";
       },
       RLIM_INFINITY, "rename: "},
      {"save, write fails", save,
       [](const fs::path& d) {
         write(d / "cookies.json", "old");
         return d / "cookies.json";
       },
       16, "write tmp: "},
      {"empty, parent is a file", empty,
       [](const fs::path& d) {
         write(d / "data", "x");
         return d / "data" / "cookies.json";
       },
       RLIM_INFINITY, "mkdir: "},
      {"empty, target is a folder", empty,
       [](const fs::path& d) {
         fs::create_directories(d / "cookies.json" / "inside");
         return d / "cookies.json";
       },
       RLIM_INFINITY, "write cookies.json: "},
      {"empty, write fails", empty,
       [](const fs::path& d) {
         write(d / "cookies.json", "old");
         return d / "cookies.json";
       },
       1, "write cookies.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // c is a reference into cases, so the difference is the row's index: the rows get folders 0,
    // 1, 2 and so on and cannot meet each other's files.
    const fs::path dir = temp.path() / std::to_string(&c - cases);
    fs::create_directories(dir);
    const fs::path path = c.setup(dir);
    const auto before = names_in(dir);
    // Where the target is a folder or lies below a file there is nothing to read; the empty text
    // then skips the content check at the end.
    const std::string old = fs::is_regular_file(path) ? read(path) : "";

    std::expected<void, std::string> result;
    with_file_size_limit(c.size_limit, [&] { result = c.write_file(path); });

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << result.error();
    EXPECT_GT(result.error().size(), c.prefix.size()) << "no system message";
    // The search starts behind the prefix because "write tmp: " holds the same word; the rest of
    // the message must not repeat it.
    EXPECT_EQ(result.error().find("tmp: ", c.prefix.size()), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find(secret), std::string::npos);
    // No temporary file may be left behind: in the rows where the write fails, cookies.json must
    // again be the one name, and it must still read old.
    EXPECT_EQ(names_in(dir), before);
    if (!old.empty()) {
      EXPECT_EQ(read(path), old);
    }
  }
}

TEST_F(CookieStoreFiles, ConcurrentSavesNeverMixTheirFiles) {
  const fs::path path = cookie_file_path(temp.path());
  std::vector<std::vector<StoredCookie>> lists;
  // The lists hold 50 to 57 cookies, so no two are equal and the loaded file can match only one of
  // them.
  for (std::size_t i = 0; i < 8; ++i)
    lists.push_back(many_cookies(50 + i));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (const auto& list : lists) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20; ++n) {
        if (!save_stored_cookies(path, list)) ++failures;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  const auto loaded = load_stored_cookies(path);
  ASSERT_TRUE(loaded.has_value());
  // Which thread finishes last is left open, so any one whole list will do; a file mixed from two
  // saves would match none or fail to load.
  EXPECT_NE(std::ranges::find(lists, *loaded), lists.end());
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"cookies.json"}));
}

TEST_F(CookieStoreFiles, LoadIsAbsentForAnythingButAValidFile) {
  const fs::path dir = temp.path();
  ASSERT_NO_FATAL_FAILURE(make_sample_files());

  EXPECT_EQ(load_stored_cookies(dir / "valid.json"), (std::vector<StoredCookie>{record_cookie()}));
  for (const char* name : {"missing.json", "empty.json", "broken.json", "latin1.json",
                           "folder.json", "fifo.json", "huge.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load_stored_cookies(dir / name), std::nullopt);
  }
}

// A file that exists but cannot be used is told apart from no file: it may hold a sign-in.
TEST_F(CookieStoreFiles, ReadTellsAbsentUnreadableAndLoadedApart) {
  const fs::path dir = temp.path();
  ASSERT_NO_FATAL_FAILURE(make_sample_files());

  // A store holding [] counts as loaded with no cookies, since that is what write_empty_store
  // leaves. The text {} is valid JSON but no list, hence unreadable. For huge.json the reason
  // states the limit of 33554432 bytes, which is 32 MiB.
  const struct {
    const char* name;
    StoreState state;
    std::size_t count;
    std::string reason;
  } cases[] = {
      {"missing.json", StoreState::absent, 0, ""},
      {"valid.json", StoreState::loaded, 1, ""},
      {"empty.json", StoreState::loaded, 0, ""},
      {"spaced.json", StoreState::loaded, 0, ""},
      {"broken.json", StoreState::unreadable, 0, "not a cookie file"},
      {"object.json", StoreState::unreadable, 0, "not a cookie file"},
      {"latin1.json", StoreState::unreadable, 0, "not a cookie file"},
      {"folder.json", StoreState::unreadable, 0, "not a regular file"},
      {"fifo.json", StoreState::unreadable, 0, "not a regular file"},
      {"huge.json", StoreState::unreadable, 0, "larger than 33554432 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreRead read = read_cookie_store(dir / c.name);
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.cookies.size(), c.count);
    EXPECT_EQ(read.reason, c.reason);
  }
}

TEST(CookieSavePlan, NeverReplacesWhatMayHoldASignInWithAJarWithout) {
  const StoredCookie auth = make_cookie("X-ORCHARD-WEBAUTH-TOKEN", "t", ".orchard.com");
  const StoredCookie pref = make_cookie("pref", "1", ".orchard.com");
  const StoreRead absent{};
  const StoreRead unreadable{StoreState::unreadable, {}, "not a cookie file"};
  const StoreRead signed_in{StoreState::loaded, {auth, pref}, {}};
  const StoreRead signed_out{StoreState::loaded, {pref}, {}};
  const StoreRead cleared{StoreState::loaded, {}, {}};
  // A signed-in jar is written in every row, though an unreadable file is first put aside. A
  // signed-out jar is held back in two cases: the stored set holds an auth cookie, or the file
  // cannot be read and might hold one. A cleared store has no sign-in to lose, so it may be
  // overwritten either way.
  const struct {
    const char* name;
    const StoreRead& on_disk;
    bool jar_signed_in;
    SaveAction action;
  } cases[] = {
      {"nothing stored, signed out", absent, false, SaveAction::write},
      {"nothing stored, signed in", absent, true, SaveAction::write},
      {"unreadable, signed out", unreadable, false, SaveAction::skip},
      {"unreadable, signed in", unreadable, true, SaveAction::set_aside_and_write},
      {"stored sign-in, signed out", signed_in, false, SaveAction::skip},
      {"stored sign-in, signed in", signed_in, true, SaveAction::write},
      {"stored without sign-in, signed out", signed_out, false, SaveAction::write},
      {"stored without sign-in, signed in", signed_out, true, SaveAction::write},
      {"cleared by sign-out, signed out", cleared, false, SaveAction::write},
      {"cleared by sign-out, signed in", cleared, true, SaveAction::write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_cookie_save(c.on_disk, c.jar_signed_in), c.action);
  }
}

TEST_F(CookieStoreFiles, AnUnreadableStoreIsKeptAsideWhole) {
  const fs::path path = cookie_file_path(temp.path());
  // The record itself is good, but the text after the array makes the whole file unreadable, so
  // overwriting it could lose a sign-in.
  const std::string text = array({object(k_record)}) + "garbage";
  write(path, text);
  ASSERT_EQ(read_cookie_store(path).state, StoreState::unreadable);
  // The file is moved, not copied: its bytes turn up under cookies.json.broken, the old path reads
  // as absent, and a second call has nothing to move and reports the system's error.
  ASSERT_EQ(set_aside_unreadable_store(path), (std::expected<void, std::string>{}));
  EXPECT_EQ(read(temp.path() / "cookies.json.broken"), text);
  EXPECT_EQ(read_cookie_store(path).state, StoreState::absent);
  EXPECT_EQ(
      set_aside_unreadable_store(path),
      (std::expected<void, std::string>{std::unexpected("keep aside: No such file or directory")}));
}

// ---- Restore -------------------------------------------------------------------------------

TEST(CookieRestore, PrepareFillsGapsAndRenewsExpiredCookies) {
  constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
  const auto stored = [](std::string url, std::string domain, std::string path,
                         std::int64_t expiry) {
    StoredCookie c = make_cookie("n", "v", ".orchard.com");
    c.url = std::move(url);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.expiration_date = expiry;
    return c;
  };
  // An expiry is kept when it is both above zero and later than now; otherwise it becomes now plus
  // the lifetime, with a negative now taken as 0. At clock -100, expiry 1 stays but -50 becomes
  // 15'552'000. Near the top the sum stops at the 64-bit maximum instead of overflowing. An empty
  // path becomes / first, and a missing URL is then built from that path and the domain without
  // its leading dots.
  const struct {
    std::string what;
    std::int64_t now;
    StoredCookie in;
    StoredCookie out;
  } cases[] = {
      {"complete and current", k_now, stored("https://u/", ".orchard.com", "/p", k_now + 1),
       stored("https://u/", ".orchard.com", "/p", k_now + 1)},
      {"bare domain, no url", k_now, stored("", "Orchard.COM", "/p", k_now + 1),
       stored("https://orchard.com/p", ".orchard.com", "/p", k_now + 1)},
      {"no path, no url", k_now, stored("", " www.orchardcloud.com ", "", k_now + 1),
       stored("https://www.orchardcloud.com/", "www.orchardcloud.com", "/", k_now + 1)},
      {"url kept even when it disagrees", k_now,
       stored("https://x/", ".orchard.com", "", k_now + 1),
       stored("https://x/", ".orchard.com", "/", k_now + 1)},
      {"all leading dots leave the url", k_now, stored("", "..orchard.com", "/", k_now + 1),
       stored("https://orchard.com/", "..orchard.com", "/", k_now + 1)},
      {"expires now", k_now, stored("u", ".orchard.com", "/", k_now),
       stored("u", ".orchard.com", "/", k_now + k_lifetime)},
      {"expired", k_now, stored("u", ".orchard.com", "/", 1),
       stored("u", ".orchard.com", "/", k_now + k_lifetime)},
      {"session", k_now, stored("u", ".orchard.com", "/", 0),
       stored("u", ".orchard.com", "/", k_now + k_lifetime)},
      {"negative", k_now, stored("u", ".orchard.com", "/", -5),
       stored("u", ".orchard.com", "/", k_now + k_lifetime)},
      {"clock before 1970, positive expiry", -100, stored("u", ".orchard.com", "/", 1),
       stored("u", ".orchard.com", "/", 1)},
      {"clock before 1970, zero expiry", -100, stored("u", ".orchard.com", "/", 0),
       stored("u", ".orchard.com", "/", k_lifetime)},
      {"clock before 1970, negative expiry", -100, stored("u", ".orchard.com", "/", -50),
       stored("u", ".orchard.com", "/", k_lifetime)},
      {"clock at the end of time", k_max - 10, stored("u", ".orchard.com", "/", 1),
       stored("u", ".orchard.com", "/", k_max)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(prepare_for_restore({c.in}, c.now), std::vector<StoredCookie>{c.out});
  }
}

TEST(CookieRestore, PrepareKeepsOrderAndEveryOtherField) {
  StoredCookie a = make_cookie("a", "1", ".orchard.com");
  a.secure = false;
  a.same_site = "None";
  StoredCookie b = make_cookie("", "2", "");
  b.url = "";
  b.path = "";
  b.http_only = false;
  b.expiration_date = k_now + 60;
  StoredCookie b_prepared = b;
  b_prepared.url = "https:///";
  b_prepared.path = "/";
  // a comes back unchanged: its expiry of 1'800'000'000 is later than k_now, its URL and path are
  // present, and the spelling None is not corrected.
  EXPECT_EQ(prepare_for_restore({a, b}, k_now), (std::vector<StoredCookie>{a, b_prepared}));
  EXPECT_TRUE(prepare_for_restore({}, k_now).empty());
}

TEST(CookieSameSite, RestoreReadsOnlyTheExactWords) {
  // Both spellings of none are accepted, the second being what the conversion from the webview
  // writes. The match is exact in case and length, and lax is the fallback, so None and the empty
  // text come out as lax.
  const std::pair<std::string_view, SameSite> cases[] = {
      {"none", SameSite::none},     {"no_restriction", SameSite::none},
      {"strict", SameSite::strict}, {"lax", SameSite::lax},
      {"None", SameSite::lax},      {"NONE", SameSite::lax},
      {"Strict", SameSite::lax},    {"no_restriction ", SameSite::lax},
      {"default", SameSite::lax},   {"", SameSite::lax},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(same_site_for_restore(text), expected);
  }
}

TEST(CookieFromWebview, Conversion) {
  const auto webview = [](std::optional<std::string> domain) {
    WebviewCookie c;
    c.name = "X-ORCHARD-WEBAUTH-TOKEN";
    c.value = "tok=en;1";
    c.domain = std::move(domain);
    c.path = "/";
    c.expires = 1'800'000'000;
    c.same_site = SameSite::lax;
    c.secure = true;
    c.http_only = true;
    return c;
  };
  const auto stored = [](std::string domain, std::string url) {
    StoredCookie c = make_cookie("X-ORCHARD-WEBAUTH-TOKEN", "tok=en;1", std::move(domain));
    c.url = std::move(url);
    return c;
  };
  const struct {
    std::string what;
    WebviewCookie in;
    std::int64_t now;
    std::optional<StoredCookie> out;
  } cases[] = {
      {"no domain", webview(std::nullopt), k_now, std::nullopt},
      {"empty domain", webview(""), k_now, std::nullopt},
      {"a dot only", webview("."), k_now, std::nullopt},
      {"other site", webview(".example.com"), k_now, std::nullopt},
      {"no dot boundary", webview("notorchard.com"), k_now, std::nullopt},
      {"domain cookie", webview(".orchard.com"), k_now,
       stored(".orchard.com", "https://orchard.com/")},
      {"bare domain", webview("ORCHARD.com"), k_now,
       stored(".orchard.com", "https://orchard.com/")},
      {"only one dot is removed", webview("..www.orchardcloud.com"), k_now,
       stored(".www.orchardcloud.com", "https://www.orchardcloud.com/")},
      {"domain cookie of a host becomes host-only", webview(".WWW.OrchardCloud.com.cn"), k_now,
       stored("www.orchardcloud.com.cn", "https://www.orchardcloud.com.cn/")},
      {"path in the url", changed(webview("idm.orchard.com"), [](auto& c) { c.path = "/a/b"; }),
       k_now,
       changed(stored("idm.orchard.com", "https://idm.orchard.com/a/b"),
               [](auto& c) { c.path = "/a/b"; })},
      {"no path", changed(webview(".orchard.com"), [](auto& c) { c.path.reset(); }), k_now,
       stored(".orchard.com", "https://orchard.com/")},
      {"empty path stays empty", changed(webview(".orchard.com"), [](auto& c) { c.path = ""; }),
       k_now,
       changed(stored(".orchard.com", "https://orchard.com/"), [](auto& c) { c.path = ""; })},
      {"session cookie", changed(webview(".orchard.com"), [](auto& c) { c.expires.reset(); }),
       k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.expiration_date = k_now + k_lifetime; })},
      {"session cookie, clock before 1970",
       changed(webview(".orchard.com"), [](auto& c) { c.expires.reset(); }), -1,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.expiration_date = k_lifetime; })},
      {"expired cookie kept as listed",
       changed(webview(".orchard.com"), [](auto& c) { c.expires = 5; }), k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.expiration_date = 5; })},
      {"SameSite unset",
       changed(webview(".orchard.com"), [](auto& c) { c.same_site = SameSite::unset; }), k_now,
       stored(".orchard.com", "https://orchard.com/")},
      {"SameSite strict",
       changed(webview(".orchard.com"), [](auto& c) { c.same_site = SameSite::strict; }), k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.same_site = "strict"; })},
      {"SameSite none",
       changed(webview(".orchard.com"), [](auto& c) { c.same_site = SameSite::none; }), k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.same_site = "no_restriction"; })},
      {"flags unstated",
       changed(webview(".orchard.com"),
               [](auto& c) {
                 // Unstated flags are read in different ways: secure becomes true, http_only
                 // false.
                 c.secure.reset();
                 c.http_only.reset();
               }),
       k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.http_only = false; })},
      {"flags stated",
       changed(webview(".orchard.com"),
               [](auto& c) {
                 c.secure = false;
                 c.http_only = true;
               }),
       k_now,
       changed(stored(".orchard.com", "https://orchard.com/"), [](auto& c) { c.secure = false; })},
      {"bytes that are not UTF-8",
       changed(webview(".orchard.com"), [](auto& c) { c.value = "a\xFF\xC3\xA9\xE2\x82"; }), k_now,
       changed(stored(".orchard.com", "https://orchard.com/"),
               [](auto& c) { c.value = "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"; })},
  };
  // The last row shows how broken UTF-8 is replaced: FF becomes one U+FFFD, the valid C3 A9 stays,
  // and the cut-off E2 82 gives two, one for each byte. The file format refuses invalid UTF-8, so
  // one such value left as it was would make the whole store unreadable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stored_from_webview(c.in, c.now), c.out);
  }
}

}  // namespace
}  // namespace sonalto::cookies
