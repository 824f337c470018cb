// Semantic versions (SemVer 2.0.0) as the release manifest and the running program write them.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+", without the separators.
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  friend bool operator==(const Version&, const Version&) = default;
};

// Any leading "v" characters are skipped, then the text must be a whole SemVer 2.0.0 version:
// three numbers without leading zeros that fit 64 bits, optional pre-release identifiers (numeric
// ones without leading zeros), optional build identifiers. The error names the first problem and
// does not repeat the input.
std::expected<Version, std::string> parse_version(std::string_view text);

// Major, minor and patch numerically; then pre-release precedence as SemVer defines it (a
// pre-release is lower than the same version without one; identifiers compared pairwise, numeric
// ones numerically and below alphanumeric ones, which compare in ASCII order; a shorter list that
// is a prefix of a longer one is lower). Build metadata, which SemVer leaves out of precedence,
// breaks the remaining ties so the order is total and agrees with ==: no build metadata is lower
// than any; otherwise identifiers compare pairwise like pre-release identifiers, except that two
// numeric ones of equal value ("7" and "007") order by length, shorter first.
std::strong_ordering operator<=>(const Version& a, const Version& b);

// "major.minor.patch[-pre][+build]", without a leading "v".
std::string to_string(const Version& version);

}  // namespace sonalto::updater
