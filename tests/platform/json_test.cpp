/*
 * Checks parse, the two writers, the value accessors and the UTF-8 check, largely with tables that
 * pair an input with its expected result. Text goes through parse, which returns a value or an
 * error text; the tests compare that value with one built by the array and object helpers, or
 * write it out again with write_compact. Round trips tie the two halves together: written text
 * must read back unchanged, down to the kind of a number and the bits of a double. The nesting
 * limit and the rule for duplicate keys reach parse through ParseOptions. The tests share no
 * state, so their order does not matter.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::json {
namespace {

using namespace std::string_view_literals;

// Starts from an explicit array because nlohmann's own brace lists guess: a list of pairs that
// each begin with a string would become an object. The elements are copied, since an
// initializer_list only gives const access.
Value array(std::initializer_list<Value> items) {
  Value value = Value::array();
  for (const Value& item : items)
    value.push_back(item);
  return value;
}

// Members go in one by one in the order given, which the writer tests rely on: "opacity" has to
// come out before "list". A key listed twice would overwrite the first value, so this cannot build
// a duplicate.
Value object(std::initializer_list<std::pair<std::string, Value>> members) {
  Value value = Value::object();
  for (const auto& [key, member] : members)
    value[key] = member;
  return value;
}

// Kind and value: nlohmann compares numbers across kinds, our files tell them apart.
void expect_same(const Value& actual, const Value& expected) {
  // The kind is compared on its own because 1, 1u and 1.0 are all equal to nlohmann. Without this
  // check, "1.0" read as an integer would pass.
  EXPECT_EQ(actual.type(), expected.type()) << actual.dump() << " vs " << expected.dump();
  EXPECT_EQ(actual, expected);
  if (actual.is_number_float() && expected.is_number_float()) {
    // -0.0 == 0.0 holds for doubles, so a lost minus sign shows up only in the sign bit.
    EXPECT_EQ(std::signbit(actual.get<double>()), std::signbit(expected.get<double>()));
  }
}

struct AcceptCase {
  std::string_view text;
  Value expected;
};

TEST(JsonParse, AcceptsValidDocuments) {
  // The spelling picks the kind. Digits alone give an unsigned integer, even when they fit int64;
  // a leading minus gives a signed one, so "-0" is the integer 0; a fraction or exponent gives a
  // double, so "1e3" is 1000.0 and not 1000. Too small a number is accepted as zero ("1e-400"),
  // while too large a one is an error in the table of rejected texts.
  const AcceptCase cases[] = {
      {"null", Value(nullptr)},
      {" \t\r\n false \n", Value(false)},
      {"true", Value(true)},
      {"0", Value(0u)},
      {"-0", Value(0)},
      {"123", Value(123u)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775807", Value(std::uint64_t{9223372036854775807u})},
      // Beyond int64 and still an integer.
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      // Beyond every integer: a double.
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"1.0", Value(1.0)},
      {"1e3", Value(1000.0)},
      {"1E+2", Value(100.0)},
      {"-2.5e-1", Value(-0.25)},
      {"1e-400", Value(0.0)},
      {"-0.0", Value(-0.0)},
      {"4.9406564584124654e-324", Value(std::numeric_limits<double>::denorm_min())},
      {R"("")", Value("")},
      {R"("a\"b\\c\/d\b\f\n\r\t")", Value("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u00e9\u20AC")", Value("\u00e9\u20ac")},
      {R"("\uD83D\uDE00")", Value("\xF0\x9F\x98\x80")},
      {R"("\u0000")", Value(std::string(1, '\0'))},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"",
       Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F")},
      {"[]", Value::array()},
      {"{ }", Value::object()},
      {R"([1, [2, {}], "x"])", array({1u, array({2u, Value::object()}), "x"})},
      {R"({"b": 1, "a": 2})", object({{"b", 1u}, {"a", 2u}})},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse(c.text);
    // A failed parse has no value to dereference, so the test has to stop here; the trace above
    // names the text that failed.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    expect_same(*parsed, c.expected);
  }
}

// Document order, not key order.
TEST(JsonParse, KeepsMemberOrder) {
  const auto parsed = parse(R"({"z": 1, "a": {"y": 2, "b": 3}, "m": 4})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Comparing the written text makes the order visible. A container that sorts its keys would give
  // a, m, z here, and b before y inside "a".
  EXPECT_EQ(write_compact(*parsed), R"({"z":1,"a":{"y":2,"b":3},"m":4})");
}

TEST(JsonParse, RejectsInvalidDocuments) {
  // Two spellings matter here. "1\0" needs the sv suffix, because a view made from a plain literal
  // ends at the NUL and would hold just "1", which is valid. The no-break space is split from the
  // "1" after it because a hex escape takes every hex digit that follows, so "\xA01" would be read
  // as one number too large for a char.
  const std::string_view cases[] = {
      "",
      " \n\t ",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "{} x",
      "{}{}",
      "1\0"sv,
      "\v1",
      "\f1",
      "\xC2\xA0"
      "1",  // no-break space
      "[1,]",
      "[1 2]",
      "[,1]",
      R"({"a" 1})",
      R"({"a":1,})",
      "{a:1}",
      "{'a':1}",
      R"({"a":1 "b":2})",
      R"({1:2})",
      "[",
      "{",
      "[1",
      R"({"a":)",
      "]",
      "01",
      "-",
      "-a",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "-Infinity",
      "1e400",
      "-1e400",
      "tru",
      "nul",
      "True",
      "\"abc",
      "\"a\tb\"",
      "\"\x01\"",
      "\"\x1F\"",
      "\"a\n\"",
      R"("\x")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\uD800")",
      R"("\uDC00")",
      R"("\uD800\u0041")",
      R"("\uD800\n")",
      R"("\uDBFF\uDBFF")",
      "\"\\",
      "\"\xC3\"",              // truncated sequence
      "\"\xC3\x28\"",          // bad continuation
      "\"\xC0\xAF\"",          // overlong
      "\"\xE0\x80\xAF\"",      // overlong
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xF8\x88\x80\x80\x80\"",
      "\"\xFF\"",
      "\"\x80\"",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(std::string(text));
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.has_value());
    // A refusal without a text would leave the caller nothing to show.
    EXPECT_FALSE(parsed.error().empty());
  }
}

// What went wrong and where: the update check shows these texts.
TEST(JsonParse, ErrorsNameWhatAndWhere) {
  // Lines and columns count from 1, and the column starts again after a newline: in the second
  // line of the "tru" case two spaces, "a" in quotes, a colon and a space fill columns 1 to 7, so
  // the literal is at 8. Faults inside a string or number are reported where that token starts, so
  // the tab in ["a\tb"] gives column 2. A missing separator is reported at the next text after the
  // blanks, so [1 2] gives column 4.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "unexpected end of input, expected a value at line 1, column 1"},
      {" \n ", "unexpected end of input, expected a value at line 2, column 2"},
      {"<html>", "unexpected character, expected a value at line 1, column 1"},
      {"]", "unexpected character, expected a value at line 1, column 1"},
      {"{\n  \"a\": tru\n}", "invalid literal at line 2, column 8"},
      {R"({"version": "2.0.7")", "expected ',' or '}' at line 1, column 20"},
      {R"({"a":1 "b":2})", "expected ',' or '}' at line 1, column 8"},
      {"[1 2]", "expected ',' or ']' at line 1, column 4"},
      {"{a:1}", "expected a string key at line 1, column 2"},
      {R"({"a" 1})", "expected ':' at line 1, column 6"},
      {"{} x", "unexpected text after the value at line 1, column 4"},
      {"{}{}", "unexpected text after the value at line 1, column 3"},
      {"\xEF\xBB\xBF{}", "unexpected character, expected a value at line 1, column 1"},
      {"1\0"sv, "NUL byte at line 1, column 2"},
      {"[\"abc", "unterminated string at line 1, column 2"},
      {"[\"a\tb\"]", "control character in string at line 1, column 2"},
      {"\"\xC3\x28\"", "invalid UTF-8 in string at line 1, column 1"},
      {R"("\x")", "invalid escape at line 1, column 1"},
      {R"("\u12G4")", "invalid \\u escape at line 1, column 1"},
      {R"("\uD800")", "lone high surrogate at line 1, column 1"},
      {R"("\uDC00")", "lone low surrogate at line 1, column 1"},
      {"[1.]", "invalid number at line 1, column 2"},
      {"[-1e400]", "number out of range at line 1, column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(JsonParse, DuplicateKeys) {
  // Without a rule, a key given twice anywhere is an error.
  for (const std::string_view text :
       {R"({"a": 1, "a": 1})"sv, R"([{"x": {"b": [], "b": null}}])"sv}) {
    SCOPED_TRACE(text);
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().starts_with("duplicate key \"")) << parsed.error();
  }
  // The key is escaped again in the message: the raw string expects a backslash and an n, not a
  // line break, so the error stays on one line.
  EXPECT_EQ(parse(R"({"a\n": 1, "a\n": 2})").error(), R"(duplicate key "a\n")");
  // Equal after unescaping is the same key.
  EXPECT_FALSE(parse(R"({"é": 1, "\u00e9": 2})").has_value());
  // The same key in different objects is no duplicate.
  EXPECT_TRUE(parse(R"({"a": {"a": 1}, "b": {"a": 2}, "c": [{"a": 1}, {"a": 2}]})").has_value());

  // A rule sees where the key sits and decides.
  std::vector<std::string> seen;
  ParseOptions options;
  // Returning nullopt accepts the duplicate and parsing goes on; returning a text ends the parse
  // with exactly that text as its error.
  options.on_duplicate = [&seen](const DuplicateKey& d) -> std::optional<std::string> {
    // Flattens one call into "depth:path/key". The result owns its characters, so seen needs
    // nothing from d once the rule has returned.
    std::string where = std::to_string(d.depth) + ":";
    for (const std::string& name : d.path)
      where += name + "/";
    seen.push_back(where + std::string(d.key));
    if (d.key == "refuse") return "refused " + std::string(d.key);
    return std::nullopt;
  };
  const auto kept =
      parse(R"({"a": 1, "p": {"q": [{"k": 1, "k": 2}], "r": 0, "r": 9}, "a": 3})", options);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  // The depth counts open objects and arrays, while the path holds only member names. For k these
  // are the root, p's object, the array q and the object inside it, so depth 4 but path p/q. The
  // key itself is not part of the path. Calls come in the order in which the repeats stand in the
  // text, so the outer "a" is last.
  EXPECT_EQ(seen, (std::vector<std::string>{"4:p/q/k", "2:p/r", "1:a"}));
  // The later value wins and keeps the first one's place.
  EXPECT_EQ(write_compact(*kept), R"({"a":3,"p":{"q":[{"k":2}],"r":9}})");
  // Uses the same options again, which adds another entry to seen; that does no harm, since seen
  // has already been compared.
  const auto refused = parse(R"({"x": {"refuse": 1, "refuse": 2}})", options);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "refused refuse");
}

// Repeats open and close as whole units and does not reverse close, so a unit of two brackets must
// be given in closing order: "[{\"k\":" goes with "}]". With depth 2 and inner "1" this gives
// [{"k":[{"k":1}]}], which is four levels deep.
std::string nested(std::string_view open, std::size_t depth, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i)
    text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i)
    text += close;
  return text;
}

TEST(JsonParse, LimitsNesting) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool ok;
  };
  // The limit is the number of objects and arrays open at once, and reaching it is still allowed:
  // 128 levels pass with a limit of 128 and 129 do not. Scalars do not count, so "1" passes with a
  // limit of 0 while "[]" fails. In the mixed case the inner "[]" is the fifth level under a limit
  // of 4.
  const Case cases[] = {
      {nested("[", 128, "1", "]"), 128, true},
      {nested("[", 129, "1", "]"), 128, false},
      {nested("{\"k\":", 128, "1", "}"), 128, true},
      {nested("{\"k\":", 129, "1", "}"), 128, false},
      {nested("[{\"k\":", 2, "1", "}]"), 4, true},
      {nested("[{\"k\":", 2, "[]", "}]"), 4, false},
      {"1", 0, true},
      {"[]", 0, false},
      // Far beyond any call stack: must fail cleanly, not crash.
      {std::string(1'000'000, '['), 128, false},
      {nested("[", 1'000'000, "", "]"), 128, false},
  };
  for (const Case& c : cases) {
    // Just the start of the text goes into the trace, because some cases are a million characters
    // or more.
    SCOPED_TRACE(c.text.substr(0, 40) + " depth " + std::to_string(c.max_depth));
    ParseOptions options;
    options.max_depth = c.max_depth;
    const auto parsed = parse(c.text, options);
    EXPECT_EQ(parsed.has_value(), c.ok);
    if (!parsed) {
      // Each refusal in this table must be about depth. A million unclosed brackets are also
      // incomplete, so this shows that the limit is hit before the end of the input is reached.
      EXPECT_EQ(parsed.error(), k_too_deep);
    }
  }
}

TEST(JsonParse, HandlesTenMegabyteArray) {
  std::string text = "[";
  std::size_t count = 0;
  // The size is in bytes and count is in elements. Even positions hold an unsigned integer and odd
  // ones a double, so both number paths are used all the way through.
  while (text.size() < 10'000'000) {
    if (count > 0) text += ',';
    text += count % 2 == 0 ? "123456789" : "-1.5e10";
    ++count;
  }
  text += ']';
  const auto parsed = parse(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->size(), count);
  // The last element has index count - 1, so its kind is the reverse of what count suggests: with
  // count 2 the elements are 0 and 1, and the last is -1.5e10.
  expect_same(parsed->back(), count % 2 == 0 ? Value(-1.5e10) : Value(123456789u));
}

// Every corruption of a valid document either fails or gives a value that writes and reads back
// unchanged; none crashes or hangs.
TEST(JsonParse, SurvivesCorruptedInput) {
  const std::string base =
      R"({"a": [1, -2.5e3, true, null, "x\u00e9\uD83D\uDE00\n"], "b": {"c": "\u00e9"}, "d": 0})";
  // Mixes structural characters, parts of numbers and escapes, a NUL, and bytes that break UTF-8,
  // so that a replacement can change the structure, a token or the encoding.
  const char replacements[] = {'"', '\\', '[', ']',  '{',    '}',    ',',    ':', '0', '-',
                               'e', '.',  ' ', '\0', '\x80', '\xC3', '\xFF', 'u', 'D', 'n'};
  std::size_t accepted = 0;
  // Runs one step past the last character: there the prefix is the whole document, unharmed, while
  // i = 0 gives the empty text. Each earlier position also yields a text with that character
  // removed and one for each replacement.
  for (std::size_t i = 0; i <= base.size(); ++i) {
    std::vector<std::string> variants = {base.substr(0, i)};
    if (i < base.size()) {
      variants.push_back(base.substr(0, i) + base.substr(i + 1));
      for (const char r : replacements)
        variants.push_back(base.substr(0, i) + r + base.substr(i + 1));
    }
    for (const std::string& text : variants) {
      const auto parsed = parse(text);
      if (!parsed) continue;
      ++accepted;
      const std::string written = write_compact(*parsed);
      const auto again = parse(written);
      ASSERT_TRUE(again.has_value()) << text;
      EXPECT_EQ(write_compact(*again), written) << text;
    }
  }
  // Without this, a parser that refused everything would pass, since the loop skips each failure.
  EXPECT_GT(accepted, 0u);
}

TEST(JsonWrite, PrettyLayout) {
  // Covers the layout rules together: two spaces per level, empty arrays and objects kept on one
  // line even inside others, and no newline at the end. The double 1.0 and the integer 1 must stay
  // distinct in the text, or they would read back as the same kind.
  const Value value = object({
      {"opacity", 1.0},
      {"list", array({1, Value::array(), Value::object(), array({true, nullptr})})},
      {"nested", object({{"k", "v"}})},
  });
  EXPECT_EQ(write_pretty(value),
            "{\n"
            "  \"opacity\": 1.0,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      true,\n"
            "      null\n"
            "    ]\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"k\": \"v\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_compact(value),
            R"({"opacity":1.0,"list":[1,[],{},[true,null]],"nested":{"k":"v"}})");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
  EXPECT_EQ(write_pretty(Value::object()), "{}");
}

TEST(JsonWrite, Scalars) {
  struct Case {
    Value value;
    std::string_view text;
  };
  // A whole double keeps its ".0" so that it reads back as a double. JSON has no form for NaN or
  // infinity, so these become null and do not survive a round trip. Control characters are
  // escaped, while 0x7F, the slash and valid non-ASCII text are written as they are. The string
  // that begins with a NUL is given its length, as it would otherwise be empty.
  const Case cases[] = {
      {Value(nullptr), "null"},
      {Value(false), "false"},
      {Value(0), "0"},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(1.0), "1.0"},
      {Value(0.5), "0.5"},
      {Value(-0.0), "-0.0"},
      {Value(100.0), "100.0"},
      {Value(0.35), "0.35"},
      {Value(0.1), "0.1"},
      {Value(1e16), "1e+16"},
      {Value(1.5e-7), "1.5e-07"},
      {Value(std::nan("")), "null"},
      {Value(std::numeric_limits<double>::infinity()), "null"},
      {Value(-std::numeric_limits<double>::infinity()), "null"},
      {Value("plain / é €"), "\"plain / é €\""},
      {Value("q\"b\\"), R"("q\"b\\")"},
      {Value("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
      {Value(std::string("\0\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\""},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      // Not UTF-8: written as U+FFFD rather than as a file no reader takes back.
      {Value("a\xFF"), "\"a\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_compact(c.value), c.text);
    // A scalar has nothing to indent, so both writers must agree on it.
    EXPECT_EQ(write_pretty(c.value), c.text);
  }
}

TEST(JsonWrite, DoublesReadBackExactly) {
  // Holds the extremes and values that show a lack of digits, such as 1.0 / 3.0. 9007199254740993
  // is 2^53 + 1, which a double cannot hold, so that literal is already rounded before it is
  // written.
  std::vector<double> values = {0.1,
                                1.0 / 3.0,
                                0.9401,
                                2.220446049250313e-16,
                                1e21,
                                123456789012345680000.0,
                                9007199254740993.0,
                                -1e-300,
                                DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min()};
  std::mt19937_64 random(12345);
  while (values.size() < 2000) {
    // Using 64 random bits as a double spreads the values over all exponents, where a random range
    // would favour large ones. NaN and infinity are left out because they are written as null. The
    // fixed seed gives the same values on each run.
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  for (const double d : values) {
    const std::string text = write_compact(Value(d));
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    // A large whole value such as 1e21 must not come back as an integer.
    ASSERT_TRUE(parsed->is_number_float()) << text;
    // Compares bits because == would accept -0.0 for 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed->get<double>()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

TEST(JsonValue, Accessors) {
  const auto parsed = parse(R"({"a": 1, "b": 2.5, "s": "t", "n": -3, "big": 9223372036854775808,
                                "e": 1e3, "f": false})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The accessors that return pointers point into this value, so parsed has to outlive them.
  const Value& v = *parsed;
  ASSERT_NE(find(v, "a"), nullptr);
  EXPECT_EQ(find(v, "missing"), nullptr);
  // Looking up a member in something that is not an object gives null and does not throw.
  EXPECT_EQ(find(array({1}), "a"), nullptr);

  // as_number takes each kind of number and converts it to double, so a caller need not care how
  // the number was spelled.
  EXPECT_EQ(as_number(*find(v, "a")), 1.0);
  EXPECT_EQ(as_number(*find(v, "b")), 2.5);
  EXPECT_EQ(as_number(*find(v, "n")), -3.0);
  EXPECT_EQ(as_number(*find(v, "s")), std::nullopt);

  // An integer literal and a float literal of the same number are told apart.
  EXPECT_EQ(as_integer(*find(v, "a")), 1);
  EXPECT_EQ(as_integer(*find(v, "n")), -3);
  EXPECT_EQ(as_integer(*find(v, "b")), std::nullopt);
  EXPECT_EQ(as_integer(*find(v, "e")), std::nullopt);
  // 9223372036854775808 is one more than int64 can hold. It is refused rather than wrapped round
  // to a negative number.
  EXPECT_EQ(as_integer(*find(v, "big")), std::nullopt);
  EXPECT_EQ(as_integer(*find(v, "s")), std::nullopt);

  ASSERT_NE(as_string(*find(v, "s")), nullptr);
  EXPECT_EQ(*as_string(*find(v, "s")), "t");
  EXPECT_EQ(as_string(*find(v, "a")), nullptr);
  ASSERT_NE(find_string(v, "s"), nullptr);
  EXPECT_EQ(*find_string(v, "s"), "t");
  // find_string gives null both for a missing member and for one that is not a string, so the two
  // cannot be told apart by its result.
  EXPECT_EQ(find_string(v, "a"), nullptr);
  EXPECT_EQ(find_string(v, "missing"), nullptr);
  EXPECT_EQ(find_string(*find(v, "s"), "s"), nullptr);  // a string has no members
  // The result is an optional: an empty one does not equal false, so a stored false and a value of
  // another kind stay distinct.
  EXPECT_EQ(as_bool(*find(v, "f")), false);
  EXPECT_EQ(as_bool(*find(v, "a")), std::nullopt);
}

TEST(JsonUtf8, Validation) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // The valid rows sit on the edges of each sequence length: U+0080 and U+07FF, U+0800 and U+FFFF,
  // U+10000 and U+10FFFF, with U+D7FF as the last before the surrogates. The invalid ones lie just
  // outside: \xE0\x9F\xBF would be U+07FF in three bytes instead of two, \xED\xA0\x80 is the first
  // surrogate and \xF4\x90\x80\x80 is U+110000. A NUL is valid UTF-8 here, although parse refuses
  // it.
  const Case cases[] = {
      {"", true},
      {"plain ascii \x7F", true},
      {"\0"sv, true},
      {"\xC2\x80 \xDF\xBF", true},
      {"\xE0\xA0\x80 \xEF\xBF\xBF \xED\x9F\xBF", true},
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"\xC1\xBF", false},
      {"\xC2", false},
      {"\xC2\x41", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xEF\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"ok \xFE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace sonalto::json
