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

struct AcceptCase {
  std::string_view text;
  Value expected;
};

TEST(JsonParse, AcceptsValidDocuments) {
  const AcceptCase cases[] = {
      {"null", Value(nullptr)},
      {" \t\r\n false \n", Value(false)},
      {"true", Value(true)},
      {"0", Value(0)},
      {"-0", Value(0)},
      {"123", Value(123)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
      // Too large for int64: still a number, as a double.
      {"9223372036854775808", Value(9223372036854775808.0)},
      {"1.0", Value(1.0)},
      {"1e3", Value(1000.0)},
      {"1E+2", Value(100.0)},
      {"-2.5e-1", Value(-0.25)},
      {"1e-400", Value(0.0)},
      {"4.9406564584124654e-324", Value(std::numeric_limits<double>::denorm_min())},
      {R"("")", Value("")},
      {R"("a\"b\\c\/d\b\f\n\r\t")", Value("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u00e9\u20AC")", Value("\u00e9\u20ac")},
      {R"("\uD83D\uDE00")", Value("\xF0\x9F\x98\x80")},
      {R"("\u0000")", Value(std::string(1, '\0'))},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"",
       Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F")},
      {"[]", Value(Array{})},
      {"{ }", Value(Object{})},
      {R"([1, [2, {}], "x"])", Value(Array{1, Array{2, Object{}}, "x"})},
      // Duplicates and order are kept for the caller to judge.
      {R"({"b": 1, "a": 2, "b": 3})", Value(Object{{"b", 1}, {"a", 2}, {"b", 3}})},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(JsonParse, RejectsInvalidDocuments) {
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
    EXPECT_FALSE(parsed.error().empty());
  }
}

TEST(JsonParse, ErrorNamesThePosition) {
  const auto parsed = parse("{\n  \"a\": tru\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().find("line 2, column 8"), std::string::npos) << parsed.error();
}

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
    SCOPED_TRACE(c.text.substr(0, 40) + " depth " + std::to_string(c.max_depth));
    EXPECT_EQ(parse(c.text, c.max_depth).has_value(), c.ok);
  }
}

TEST(JsonParse, HandlesTenMegabyteArray) {
  std::string text = "[";
  std::size_t count = 0;
  while (text.size() < 10'000'000) {
    if (count > 0) text += ',';
    text += count % 2 == 0 ? "123456789" : "-1.5e10";
    ++count;
  }
  text += ']';
  const auto parsed = parse(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->as_array()->size(), count);
  EXPECT_EQ(parsed->as_array()->back(), count % 2 == 0 ? Value(-1.5e10) : Value(123456789));
}

// Every corruption of a valid document either fails or gives a value that writes and reads back
// unchanged; none crashes or hangs.
TEST(JsonParse, SurvivesCorruptedInput) {
  const std::string base =
      R"({"a": [1, -2.5e3, true, null, "x\u00e9\uD83D\uDE00\n"], "b": {"c": "\u00e9"}, "d": 0})";
  const char replacements[] = {'"', '\\', '[', ']',  '{',    '}',    ',',    ':', '0', '-',
                               'e', '.',  ' ', '\0', '\x80', '\xC3', '\xFF', 'u', 'D', 'n'};
  std::size_t accepted = 0;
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
      const auto again = parse(write_compact(*parsed));
      ASSERT_TRUE(again.has_value()) << text;
      EXPECT_EQ(*again, *parsed) << text;
    }
  }
  EXPECT_GT(accepted, 0u);
}

TEST(JsonWrite, PrettyLayout) {
  const Value value(Object{
      {"opacity", 1.0},
      {"list", Array{1, Array{}, Object{}, Array{true, nullptr}}},
      {"nested", Object{{"k", "v"}}},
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
  EXPECT_EQ(write_pretty(Value(Array{})), "[]");
  EXPECT_EQ(write_pretty(Value(Object{})), "{}");
}

TEST(JsonWrite, Scalars) {
  struct Case {
    Value value;
    std::string_view text;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_compact(c.value), c.text);
    EXPECT_EQ(write_pretty(c.value), c.text);
  }
}

TEST(JsonWrite, DoublesReadBackExactly) {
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
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  for (const double d : values) {
    const std::string text = write_compact(Value(d));
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    ASSERT_TRUE(parsed->is_double()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*parsed->as_double()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

TEST(JsonValue, Accessors) {
  const auto parsed = parse(R"({"a": 1, "b": 2.5, "a": "second", "s": "t"})");
  ASSERT_TRUE(parsed.has_value());
  const Value& v = *parsed;
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(*v.find("a"), Value(1));  // the first of duplicates
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(Value(Array{1}).find("a"), nullptr);

  EXPECT_EQ(v.find("a")->as_number(), 1.0);
  EXPECT_EQ(v.find("b")->as_number(), 2.5);
  EXPECT_EQ(v.find("s")->as_number(), std::nullopt);
  EXPECT_EQ(v.find("b")->as_integer(), nullptr);
  ASSERT_NE(v.find("s")->as_string(), nullptr);
  EXPECT_EQ(*v.find("s")->as_string(), "t");

  // An integer literal and a float literal of the same number are told apart.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_TRUE(parse("1")->is_integer());
  EXPECT_TRUE(parse("1.0")->is_double());
  EXPECT_TRUE(parse("1e3")->is_double());
}

TEST(JsonUtf8, Validation) {
  struct Case {
    std::string_view text;
    bool valid;
  };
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
