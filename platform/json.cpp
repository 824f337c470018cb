/*
 * Turns JSON text into a Value and back, and reads values without throwing on a wrong type.
 * Parsing first refuses what the library would silently accept, then lets the library send its
 * events to a Builder, which grows the tree in place and applies the depth and duplicate-key
 * rules. An event that returns false stops the parse; its reason waits in the Builder until parse
 * fetches it, while a finished tree is moved out. Syntax errors are reworded and given a line and
 * column worked out from the library's message and read position. The readers at the end answer a
 * mismatch with null or nullopt.
 */
#include "platform/json.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sonalto::json {

namespace {

bool is_continuation(unsigned char c) {
  // The top two bits of a continuation byte are 10, so it lies between 0x80 and 0xBF.
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence starting at `p` (Unicode table 3-7), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  // Reads a byte at once, so the caller must ensure that p is before end.
  const unsigned char c = *p;
  if (c < 0x80) return 1;
  const std::size_t left = static_cast<std::size_t>(end - p);
  // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2. They end at the
  // final 0, as do a stray continuation byte and F5 and above.
  if (c >= 0xC2 && c <= 0xDF) {
    return left >= 2 && is_continuation(p[1]) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    // E0 9F BF would decode to U+07FF, which fits in two bytes.
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    // ED A0 80 would decode to U+D800, the first surrogate.
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) {
      return 0;
    }
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    // F4 90 80 80 would decode to U+110000.
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

std::string at_offset(std::string_view what, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column =
      line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return std::string(what) + " at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

// The library shows control characters of the token it stopped at as "<U+000A>"; the count of
// bytes they stand for.
std::size_t raw_token_length(std::string_view token) {
  std::size_t length = token.size();
  for (std::size_t at = token.find("<U+"); at != std::string_view::npos;
       at = token.find("<U+", at + 1)) {
    // Eight shown characters stand for one byte, hence 7 less: a quote, an a and "<U+000A>" are 10
    // characters for 3 bytes.
    if (at + 8 <= token.size() && token[at + 7] == '>') length -= 7;
  }
  return length;
}

// The library's description of a syntax error in this program's words, which its messages
// carry: "syntax error while parsing <context> - <detail>". The end of the input is told by
// where the library stopped, as its wording of it differs between versions.
std::string describe(std::string_view message, int id, bool literal, bool at_end) {
  // The library's id for a number too large for a double, such as 1e999.
  if (id == 406) return "number out of range";
  std::string_view context;
  std::string_view detail = message;
  if (const std::size_t at = message.find("while parsing "); at != std::string_view::npos) {
    // 14 is the length of "while parsing ", and 3 below that of " - ".
    context = message.substr(at + 14);
    const std::size_t dash = context.find(" - ");
    if (dash != std::string_view::npos) {
      detail = context.substr(dash + 3);
      context = context.substr(0, dash);
    }
  }
  const bool lexer_error = detail.find("; last read: ") != std::string_view::npos;
  const bool after_value = detail.ends_with("; expected end of input");
  // Lexer faults go first, so a broken string after a complete value is reported as the broken
  // string. A cut-off word there is reported as text after the value instead.
  if (lexer_error) {
    constexpr std::pair<std::string_view, std::string_view> k_strings[] = {
        {"invalid string: ill-formed UTF-8 byte", "invalid UTF-8 in string"},
        {"invalid string: missing closing quote", "unterminated string"},
        {"invalid string: '\\u' must be followed by 4 hex digits", "invalid \\u escape"},
        {"invalid string: surrogate U+D800..U+DBFF", "lone high surrogate"},
        {"invalid string: surrogate U+DC00..U+DFFF", "lone low surrogate"},
        {"invalid string: forbidden character after backslash", "invalid escape"},
        {"invalid string: control character", "control character in string"},
        {"invalid number", "invalid number"},
    };
    for (const auto& [prefix, ours] : k_strings) {
      if (detail.starts_with(prefix)) return std::string(ours);
    }
    if (literal && !after_value) return "invalid literal";
  }
  if (after_value) return "unexpected text after the value";
  // The context outranks the end of input: "[1" gives "expected ',' or ']'", and at_end decides
  // only where a value was due.
  if (context == "object") return "expected ',' or '}'";
  if (context == "array") return "expected ',' or ']'";
  if (context == "object key") return "expected a string key";
  if (context == "object separator") return "expected ':'";
  if (at_end) return "unexpected end of input, expected a value";
  return "unexpected character, expected a value";
}

// Builds the document from the library's events, applying our rules as it goes.
class Builder {
 public:
  using string_t = Value::string_t;

  // Only a view and a reference are kept, so the text and the options must outlive the Builder.
  Builder(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  bool null() { return place(Value(nullptr)) != nullptr; }
  bool boolean(bool b) { return place(Value(b)) != nullptr; }
  bool number_integer(Value::number_integer_t i) { return place(Value(i)) != nullptr; }
  bool number_unsigned(Value::number_unsigned_t u) { return place(Value(u)) != nullptr; }
  bool number_float(Value::number_float_t d, const string_t&) { return place(Value(d)) != nullptr; }
  bool string(string_t& s) { return place(Value(std::move(s))) != nullptr; }
  // Only the binary formats produce these.
  bool binary(Value::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& top = frames_.back();
    auto& object = top.container->get_ref<Value::object_t&>();
    // Copied before name is moved away below; open() needs it for the path of a nested container.
    top.key = name;
    if (top.keys.insert(name).second) {
      // A new key: straight to the end, without the map's linear search.
      object.emplace_back(std::move(name), nullptr);
      // Adding another member may move this one, but the slot is filled before the next key
      // arrives.
      top.slot = &object.back().second;
      return true;
    }
    const DuplicateKey duplicate{frames_.size(), path_, top.key};
    // No value here means the duplicate is accepted. Without a callback every duplicate is
    // refused.
    std::optional<std::string> refusal =
        options_.on_duplicate ? options_.on_duplicate(duplicate)
                              : std::optional("duplicate key " + write_compact(Value(top.key)));
    if (refusal) {
      error_ = std::move(*refusal);
      return false;
    }
    // The later value overwrites the earlier one in its old place: {"a":1,"b":2,"a":3} ends as a
    // 3, then b 2.
    top.slot = &object.find(top.key)->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) {
    const std::string_view message = error.what();
    bool literal = false;
    // Must run before describe(), as it also sets literal.
    const std::size_t start = error_offset(message, position, last_token, literal);
    const std::size_t last_read = position == 0 ? 0 : std::min(position - 1, text_.size());
    // Nothing but whitespace from the last byte read onwards counts as the end. For "[1," the
    // position is 4, so last_read is 3, the size of the text.
    const bool at_end = text_.find_first_not_of(" \t\r\n", last_read) == std::string_view::npos;
    error_ = at_offset(describe(message, error.id, literal, at_end), text_, start);
    return false;
  }

  Value take() { return std::move(root_); }
  std::string error() const { return error_.empty() ? "invalid JSON" : error_; }

 private:
  struct Frame {
    // Points into the tree under root_. It stays valid because a parent gains no element while a
    // container inside it is open.
    Value* container;
    bool named;  // a member of an object, so its name is on the path
    std::string key;
    Value* slot = nullptr;  // the value of the member `key`
    std::unordered_set<std::string> keys;
  };

  // Where the token the library stopped at begins. `position` counts the bytes read, one more
  // once the end was met. The library restarts its token text only for strings, numbers and
  // literals, so the other cases are found from the message.
  std::size_t error_offset(std::string_view message, std::size_t position,
                           std::string_view last_token, bool& literal) const {
    const std::size_t end = std::min(position, text_.size());
    const std::size_t last_read = position == 0 ? 0 : std::min(position - 1, text_.size());
    const bool lexer_error = message.find("; last read: ") != std::string_view::npos;
    if (lexer_error && message.find("invalid literal") != std::string_view::npos) {
      // Either a word cut short ("tru"), or a character no value starts with.
      const std::string_view before = text_.substr(0, last_read);
      for (std::string_view word : {"true", "false", "null"}) {
        // Longest beginning first, so that "tru" is not taken for less. In "[tru]" the library
        // stops at index 4, and 4 - 3 puts the error at index 1.
        for (std::size_t k = word.size() - 1; k > 0; --k) {
          if (before.ends_with(word.substr(0, k))) {
            literal = true;
            return last_read - k;
          }
        }
      }
      return last_read;
    }
    if (!lexer_error) {
      if (text_.find_first_not_of(" \t\r\n", last_read) == std::string_view::npos) {
        return text_.size();
      }
      // A quoted token in the message is a single punctuation character, so it is the last byte
      // read: index 3 in "[1,]".
      if (message.find("- unexpected '") != std::string_view::npos) return last_read;
    }
    // Steps back over the whole token. In {"a" "b"} 8 bytes are read and the last token has 3, so
    // the error is at index 5. The inner min keeps the subtraction from wrapping.
    return end - std::min(end, raw_token_length(last_token));
  }

  // The first value becomes the root; later ones go to the end of the open array or into the slot
  // that key() has set.
  Value* place(Value&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = frames_.back();
    if (top.container->is_array()) {
      auto& array = top.container->get_ref<Value::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *top.slot = std::move(value);
    return top.slot;
  }

  bool open(Value&& empty) {
    // Checked before anything is placed: a max_depth of 2 allows [[]] and refuses a third level,
    // and 0 refuses even the outermost container.
    if (frames_.size() >= options_.max_depth) {
      error_ = std::string(k_too_deep);
      return false;
    }
    const bool named = !frames_.empty() && frames_.back().container->is_object();
    if (named) path_.push_back(frames_.back().key);
    // Placed before the new frame is pushed, because place() takes the last frame for the parent.
    Value* container = place(std::move(empty));
    frames_.push_back(Frame{container, named, {}, nullptr, {}});
    return true;
  }

  bool close() {
    // Undoes the push in open(), which adds a name only for containers that are object members;
    // those in arrays leave the path alone.
    if (frames_.back().named) path_.pop_back();
    frames_.pop_back();
    return true;
  }

  std::string_view text_;
  const ParseOptions& options_;
  Value root_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
  std::string error_;
};

std::string write(const Value& value, int indent) {
  // Non-ASCII text is written as it is, and invalid UTF-8 becomes U+FFFD instead of making dump
  // throw.
  return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text, const ParseOptions& options) {
  // The library skips a byte-order mark and takes a NUL byte for the end of the text.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(at_offset("unexpected character, expected a value", text, 0));
  }
  // Without this check, whatever follows the NUL would be dropped without an error.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(at_offset("NUL byte", text, nul));
  }
  try {
    Builder builder(text, options);
    // The two flags make text after the value an error and refuse comments.
    if (!Value::sax_parse(text.data(), text.data() + text.size(), &builder,
                          Value::input_format_t::json, true, false)) {
      return std::unexpected(builder.error());
    }
    return builder.take();
  } catch (const std::exception& e) {
    // Syntax errors do not come this way, as parse_error() takes them; this is for exceptions such
    // as a failed allocation.
    return std::unexpected(std::string("JSON: ") + e.what());
  }
}

std::string write_pretty(const Value& value) {
  return write(value, 2);
}

std::string write_compact(const Value& value) {
  // An indent of -1 puts everything on one line.
  return write(value, -1);
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // ASCII bytes skip the call. Empty text never enters the loop and is valid.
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

const std::string* as_string(const Value& value) {
  // The pointer leads into value itself, so it must not outlive it; it is null for any other type.
  return value.get_ptr<const Value::string_t*>();
}

std::optional<bool> as_bool(const Value& value) {
  if (const auto* b = value.get_ptr<const Value::boolean_t*>()) return *b;
  return std::nullopt;
}

std::optional<double> as_number(const Value& value) {
  if (const auto* d = value.get_ptr<const Value::number_float_t*>()) return *d;
  // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const auto* u = value.get_ptr<const Value::number_unsigned_t*>()) {
    return static_cast<double>(*u);
  }
  if (const auto* i = value.get_ptr<const Value::number_integer_t*>()) {
    return static_cast<double>(*i);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_integer(const Value& value) {
  // Unsigned is asked first because the library also hands out unsigned numbers through the signed
  // pointer, where 9223372036854775808 would read as negative. Floats give nullopt, even 3.0.
  if (const auto* u = value.get_ptr<const Value::number_unsigned_t*>()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(*u);
  }
  if (const auto* i = value.get_ptr<const Value::number_integer_t*>()) return *i;
  return std::nullopt;
}

const Value* find(const Value& value, std::string_view key) {
  const auto* object = value.get_ptr<const Value::object_t*>();
  if (object == nullptr) return nullptr;
  // A linear search, with null both for a missing key and for a value that is no object.
  for (const auto& [name, member] : *object) {
    if (name == key) return &member;
  }
  return nullptr;
}

const std::string* find_string(const Value& value, std::string_view key) {
  const Value* member = find(value, key);
  // A missing member and one that is not a string look the same to the caller.
  return member ? as_string(*member) : nullptr;
}

}  // namespace sonalto::json
