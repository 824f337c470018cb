/*
 * Turns version text into a Version, orders two of them and writes them back as text. Parsing cuts
 * the text from the right, build metadata first and then pre-release, until only the three numbers
 * remain. The ordering relies on the identifiers staying text, and takes each pair as numbers or
 * as characters depending on its digits.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace sonalto::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digits are checked before the conversion, so from_chars can fail only on overflow:
// 18446744073709551616 is one past the largest value and is reported as too large. A lone "0"
// passes the leading-zero test.
std::expected<std::uint64_t, std::string> parse_number(std::string_view s, const char* what) {
  const std::string name(what);
  if (s.empty()) return std::unexpected(name + " version is empty");
  if (!is_numeric(s)) return std::unexpected(name + " version is not a number");
  if (s.size() > 1 && s[0] == '0') return std::unexpected(name + " version has a leading zero");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::unexpected(name + " version is too large");
  }
  return value;
}

// Splits on "." and checks each identifier; `numeric_rule` rejects leading zeros in numeric ones.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s,
                                                                       const char* what,
                                                                       bool numeric_rule) {
  const std::string name(what);
  std::vector<std::string> result;
  // Each round takes the text up to the next dot, so "rc.1" gives "rc" and "1". A trailing dot
  // leaves an empty rest, which the next round refuses as an empty identifier.
  for (;;) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    if (part.empty()) return std::unexpected("empty " + name + " identifier");
    for (char c : part) {
      if (!is_identifier_char(c)) return std::unexpected("invalid character in " + name);
    }
    if (numeric_rule && is_numeric(part) && part.size() > 1 && part[0] == '0') {
      return std::unexpected(name + " identifier has a leading zero");
    }
    result.emplace_back(part);
    if (dot == std::string_view::npos) return result;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers are compared without converting them, so any length works: strip leading
// zeros, then the longer digit string is the larger number.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // For a string of zeros the search returns npos, and substr would throw on that; min clamps it
  // to the size, leaving no digits. Zero therefore has the shortest digit string and sorts below
  // every other number.
  const std::string_view a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // "10" against "9" is decided here, two digits to one, where a text comparison would put "9"
  // higher. With equal lengths, the text order below is also the numeric order.
  if (a_digits.size() != b_digits.size()) return a_digits.size() <=> b_digits.size();
  if (const auto c = a_digits.compare(b_digits); c != 0) return c <=> 0;
  // The values are equal here, so only the count of leading zeros can still differ. Returning
  // equal instead would let unequal versions compare as equal.
  return a.size() <=> b.size();
}

// The first unequal pair decides. "rc.2" is below "rc.10" because the second pair is numeric, and
// "rc" is below "rc.1" because the list sizes settle what the pairs leave equal.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool a_numeric = is_numeric(a[i]);
    const bool b_numeric = is_numeric(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (a_numeric && b_numeric) {
      order = compare_numeric(a[i], b[i]);
    } else if (a_numeric != b_numeric) {
      order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i].compare(b[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v')
    text.remove_prefix(1);
  if (text.empty()) return std::unexpected("empty version");

  std::string_view build_text;
  // The flag tells "1.0.0+" from "1.0.0": the first has an empty build text, which must be refused
  // rather than taken as no metadata.
  bool has_build = false;
  // Build metadata goes first because it may itself contain "-". Searching for the dash first
  // would split "1.0.0+a-b" inside the metadata and take "b" for a pre-release. A second "+" stays
  // in the build text and fails there as an invalid character.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // The first "-" starts the pre-release; later ones belong to its identifiers.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }

  Version version;
  const std::size_t dot1 = text.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || text.find('.', dot2 + 1) != std::string_view::npos) {
    return std::unexpected("expected major.minor.patch");
  }
  auto major = parse_number(text.substr(0, dot1), "major");
  if (!major) return std::unexpected(major.error());
  // In "1.20.3" the dots are at 1 and 4, so two characters are taken from position 2, giving "20".
  auto minor = parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(text.substr(dot2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (has_pre) {
    auto pre = parse_identifiers(pre_text, "pre-release", true);
    if (!pre) return std::unexpected(pre.error());
    version.pre_release = std::move(*pre);
  }
  if (has_build) {
    auto build = parse_identifiers(build_text, "build metadata", false);
    if (!build) return std::unexpected(build.error());
    version.build = std::move(*build);
  }
  return version;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  // An empty list would count as the shorter one in compare_identifiers and rank lowest, the
  // reverse of what is needed: 1.0.0 must be above 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) {
    return order;
  }
  // The defaulted == also compares build metadata, so stopping before this would call versions
  // equivalent that == tells apart.
  return compare_identifiers(a.build, b.build);
}

std::string to_string(const Version& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // The separator goes before the first identifier and dots before the rest; an empty list adds
  // nothing, not even the separator.
  const auto append = [&text](char separator, const std::vector<std::string>& identifiers) {
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      text += i == 0 ? separator : '.';
      text += identifiers[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return text;
}

}  // namespace sonalto::updater
