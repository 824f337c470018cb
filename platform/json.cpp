#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sonalto::json {

namespace {

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence starting at `p` (Unicode table 3-7), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) return 1;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) {
    return left >= 2 && is_continuation(p[1]) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) {
      return 0;
    }
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a literal that std::from_chars found out of range is too small (rounds to zero) rather
// than too large. Both cases lie hundreds of decimal orders away from 1, so the sign of the
// decimal exponent of the leading significant digit decides.
bool is_underflow(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  std::int64_t magnitude = 0;
  bool found = false;
  std::int64_t integer_digits = 0;
  for (; i < literal.size() && is_digit(literal[i]); ++i) {
    if (!found && literal[i] != '0') {
      found = true;
      integer_digits = 0;
    }
    if (found) ++integer_digits;
  }
  if (found) magnitude = integer_digits - 1;
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    for (std::int64_t position = -1; i < literal.size() && is_digit(literal[i]); ++i, --position) {
      if (!found && literal[i] != '0') {
        found = true;
        magnitude = position;
      }
    }
  }
  std::int64_t exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) {
      negative = literal[i++] == '-';
    }
    for (; i < literal.size(); ++i) {
      // Saturate: any exponent this large is out of range either way.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(max_depth) {}

  std::expected<Value, std::string> run() {
    // Open containers live on this explicit stack rather than the call stack, so deep input
    // cannot exhaust it; each holds only finished children.
    struct Frame {
      Value value;
      std::string key;
    };
    std::vector<Frame> stack;
    Value current;
    for (;;) {
      skip_whitespace();
      if (p_ == end_) return fail("unexpected end of input, expected a value");
      const char c = *p_;
      if (c == '[' || c == '{') {
        if (stack.size() >= max_depth_) return fail("nesting deeper than the limit");
        ++p_;
        skip_whitespace();
        const char close = c == '[' ? ']' : '}';
        if (p_ < end_ && *p_ == close) {
          ++p_;
          current = c == '[' ? Value(Array{}) : Value(Object{});
        } else {
          stack.push_back(Frame{c == '[' ? Value(Array{}) : Value(Object{}), {}});
          if (c == '{' && !parse_key(stack.back().key)) return std::unexpected(error_);
          continue;
        }
      } else if (c == '"') {
        std::string s;
        if (!parse_string(s)) return std::unexpected(error_);
        current = Value(std::move(s));
      } else if (c == 't') {
        if (!parse_word("true")) return std::unexpected(error_);
        current = Value(true);
      } else if (c == 'f') {
        if (!parse_word("false")) return std::unexpected(error_);
        current = Value(false);
      } else if (c == 'n') {
        if (!parse_word("null")) return std::unexpected(error_);
        current = Value(nullptr);
      } else if (c == '-' || is_digit(c)) {
        if (!parse_number(current)) return std::unexpected(error_);
      } else {
        return fail("unexpected character, expected a value");
      }

      // Hand the finished value to its container, closing as many containers as end here.
      for (;;) {
        skip_whitespace();
        if (stack.empty()) {
          if (p_ != end_) return fail("unexpected text after the value");
          return current;
        }
        Frame& top = stack.back();
        if (Array* array = top.value.as_array()) {
          array->push_back(std::move(current));
          if (p_ < end_ && *p_ == ',') {
            ++p_;
            break;
          }
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            current = std::move(top.value);
            stack.pop_back();
            continue;
          }
          return fail("expected ',' or ']'");
        }
        top.value.as_object()->emplace_back(std::move(top.key), std::move(current));
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          if (!parse_key(top.key)) return std::unexpected(error_);
          break;
        }
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          current = std::move(top.value);
          stack.pop_back();
          continue;
        }
        return fail("expected ',' or '}'");
      }
    }
  }

 private:
  std::unexpected<std::string> fail(std::string_view what) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (const char* q = begin_; q < p_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = std::string(what) + " at line " + std::to_string(line) + ", column " +
             std::to_string(column);
    return std::unexpected(error_);
  }

  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }

  bool parse_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      fail("invalid literal");
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool parse_key(std::string& key) {
    skip_whitespace();
    if (p_ == end_ || *p_ != '"') {
      fail("expected a string key");
      return false;
    }
    key.clear();
    if (!parse_string(key)) return false;
    skip_whitespace();
    if (p_ == end_ || *p_ != ':') {
      fail("expected ':'");
      return false;
    }
    ++p_;
    return true;
  }

  bool parse_hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) {
      fail("incomplete \\u escape");
      return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) {
        fail("invalid \\u escape");
        return false;
      }
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  // `p_` is on the opening quote.
  bool parse_string(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ == end_) {
        fail("unterminated string");
        return false;
      }
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        if (!parse_escape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        fail("control character in string");
        return false;
      } else if (c < 0x80) {
        ++p_;
      } else {
        const std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                   reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
          fail("invalid UTF-8 in string");
          return false;
        }
        p_ += n;
      }
    }
  }

  // `p_` is on the backslash.
  bool parse_escape(std::string& out) {
    ++p_;
    if (p_ == end_) {
      fail("unterminated string");
      return false;
    }
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        --p_;
        fail("invalid escape");
        return false;
    }
    std::uint32_t cp = 0;
    if (!parse_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      fail("lone low surrogate");
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        fail("lone high surrogate");
        return false;
      }
      p_ += 2;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        fail("lone high surrogate");
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  bool parse_number(Value& out) {
    const char* start = p_;
    bool integral = true;
    if (*p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (p_ < end_ && is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_))
        ++p_;
    } else {
      fail("invalid number");
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) {
        fail("invalid number");
        return false;
      }
      while (p_ < end_ && is_digit(*p_))
        ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) {
        fail("invalid number");
        return false;
      }
      while (p_ < end_ && is_digit(*p_))
        ++p_;
    }
    if (integral) {
      std::int64_t i = 0;
      const auto [ptr, ec] = std::from_chars(start, p_, i);
      if (ec == std::errc() && ptr == p_) {
        out = Value(i);
        return true;
      }
      // Too large for int64: read as double like any other number.
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range && ptr == p_) {
      if (!is_underflow(std::string_view(start, static_cast<std::size_t>(p_ - start)))) {
        p_ = start;
        fail("number out of range");
        return false;
      }
      d = *start == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      p_ = start;
      fail("invalid number");
      return false;
    }
    out = Value(d);
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  std::string error_;
};

void write_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  const std::string_view text(buffer, static_cast<std::size_t>(ptr - buffer));
  out += text;
  // Keep it a float on the way back in.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_integer(std::string& out, std::int64_t i) {
  char buffer[24];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
  out.append(buffer, ptr);
}

void newline(std::string& out, std::size_t level) {
  out += '\n';
  out.append(level * 2, ' ');
}

// Recursion depth equals the nesting of `value`, which parse() bounds by its max_depth.
void write_value(std::string& out, const Value& value, bool pretty, std::size_t level) {
  if (value.is_null()) {
    out += "null";
  } else if (const bool* b = value.as_bool()) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = value.as_integer()) {
    write_integer(out, *i);
  } else if (const double* d = value.as_double()) {
    write_double(out, *d);
  } else if (const std::string* s = value.as_string()) {
    write_escaped(out, *s);
  } else if (const Array* array = value.as_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t k = 0; k < array->size(); ++k) {
      if (k > 0) out += ',';
      if (pretty) newline(out, level + 1);
      write_value(out, (*array)[k], pretty, level + 1);
    }
    if (pretty) newline(out, level);
    out += ']';
  } else if (const Object* object = value.as_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    out += '{';
    for (std::size_t k = 0; k < object->size(); ++k) {
      if (k > 0) out += ',';
      if (pretty) newline(out, level + 1);
      write_escaped(out, (*object)[k].first);
      out += pretty ? ": " : ":";
      write_value(out, (*object)[k].second, pretty, level + 1);
    }
    if (pretty) newline(out, level);
    out += '}';
  }
}

}  // namespace

std::optional<double> Value::as_number() const {
  if (const std::int64_t* i = as_integer()) return static_cast<double>(*i);
  if (const double* d = as_double()) return *d;
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (const Member& member : *object) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

std::expected<Value, std::string> parse(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).run();
}

std::string write_pretty(const Value& value) {
  std::string out;
  write_value(out, value, true, 0);
  return out;
}

std::string write_compact(const Value& value) {
  std::string out;
  write_value(out, value, false, 0);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace sonalto::json
