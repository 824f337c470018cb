// A small strict JSON reader and writer (RFC 8259).
//
// Objects keep their members in document order and keep duplicate keys, so that callers with
// stricter rules (for example "a key given twice is an error") can apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sonalto::json {

struct Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

struct Value {
  // A number literal without fraction and exponent that fits std::int64_t is read as
  // std::int64_t; every other number (1.0, 1e3, 1e30, 99999999999999999999) as double.
  using Storage =
      std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;

  Storage data;

  Value() : data(nullptr) {}
  Value(std::nullptr_t) : data(nullptr) {}
  Value(bool b) : data(b) {}
  Value(int i) : data(std::int64_t{i}) {}
  Value(std::int64_t i) : data(i) {}
  Value(double d) : data(d) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  bool is_bool() const { return std::holds_alternative<bool>(data); }
  // An integer literal (see Storage).
  bool is_integer() const { return std::holds_alternative<std::int64_t>(data); }
  // A literal with a fraction or exponent, or an integer literal too large for int64.
  bool is_double() const { return std::holds_alternative<double>(data); }
  bool is_number() const { return is_integer() || is_double(); }
  bool is_string() const { return std::holds_alternative<std::string>(data); }
  bool is_array() const { return std::holds_alternative<Array>(data); }
  bool is_object() const { return std::holds_alternative<Object>(data); }

  // Each returns nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&data); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&data); }
  const double* as_double() const { return std::get_if<double>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const Array* as_array() const { return std::get_if<Array>(&data); }
  Array* as_array() { return std::get_if<Array>(&data); }
  const Object* as_object() const { return std::get_if<Object>(&data); }
  Object* as_object() { return std::get_if<Object>(&data); }

  // Either kind of number as a double.
  std::optional<double> as_number() const;

  // The value of the first member named `key`; nullptr when absent or when this is no object.
  const Value* find(std::string_view key) const;

  // Kinds must match: the integer 1 and the double 1.0 are different values.
  friend bool operator==(const Value&, const Value&) = default;
};

// Parses `text` as exactly one JSON value surrounded by optional space, tab, LF and CR.
// Containers nested deeper than `max_depth` are rejected. Never throws.
std::expected<Value, std::string> parse(std::string_view text, std::size_t max_depth = 128);

// One member or element per line, indented by two spaces per level, no final line break.
std::string write_pretty(const Value& value);
// No whitespace at all.
std::string write_compact(const Value& value);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace sonalto::json
