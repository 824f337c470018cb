// JSON for our stored files and the release manifest: nlohmann/json behind a strict reader that
// never throws, and writers for the exact layout of our files.
//
// The reader refuses what the library would let through (a byte-order mark, a NUL byte ending the
// text early), caps nesting depth, and lets each format decide what a key given twice means.
// Objects keep their keys in document order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonalto::json {

using Value = nlohmann::ordered_json;

// A key met a second time in one object.
struct DuplicateKey {
  // Nesting level of the object holding the key: 1 for the top-level object.
  std::size_t depth = 0;
  // The member names leading to that object, outermost first; array levels add no name.
  std::span<const std::string> path;
  std::string_view key;
};

// The error to fail the whole parse with, or nothing to let the later value win (it keeps the
// first one's place).
using DuplicateRule = std::function<std::optional<std::string>(const DuplicateKey&)>;

struct ParseOptions {
  // Containers nested deeper than this are refused; 0 allows only a scalar.
  std::size_t max_depth = 128;
  // Without a rule, every key given twice is an error.
  DuplicateRule on_duplicate;
};

// The error text given when nesting exceeds `max_depth`.
inline constexpr std::string_view k_too_deep = "nesting deeper than the limit";

// Parses `text` as exactly one RFC 8259 value surrounded by optional space, tab, LF and CR;
// strings must be strict UTF-8. A syntax error names what was expected and where, as
// "<what> at line L, column C". Never throws.
std::expected<Value, std::string> parse(std::string_view text, const ParseOptions& options = {});

// One member or element per line, indented by two spaces per level, ": " after keys, no final
// line break; empty containers as "[]" and "{}". A double always carries a fraction or an exponent
// ("1.0") and reads back to the same bits; NaN and infinities become null. Bytes that are not
// UTF-8 become U+FFFD.
std::string write_pretty(const Value& value);
// The same without any whitespace.
std::string write_compact(const Value& value);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Non-throwing reads; each gives nothing (or nullptr) when the value is of another kind.
const std::string* as_string(const Value& value);
std::optional<bool> as_bool(const Value& value);
// Any kind of number, as a double.
std::optional<double> as_number(const Value& value);
// An integer literal that fits std::int64_t; 1.0 and 1e3 are not integers.
std::optional<std::int64_t> as_integer(const Value& value);
// The member named `key`, or nullptr when absent or when `value` is no object.
const Value* find(const Value& value, std::string_view key);
// The member named `key` when it is a string, else nullptr.
const std::string* find_string(const Value& value, std::string_view key);

}  // namespace sonalto::json
