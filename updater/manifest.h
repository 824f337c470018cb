// The release manifest (latest.json): reading it, choosing this platform's package from it and
// deciding whether it offers a newer release.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/version.h"

namespace sonalto::updater {

// Bounds on what the release host may send; the HTTP client should stop reading past the size.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxManifestDepth = 16;

struct PlatformEntry {
  std::string url;
  std::string signature;

  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // In document order; absent when the manifest has no "platforms" member.
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  // Used only when "platforms" is absent.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Reads the manifest. A member whose value is null counts as absent. Texts taken from the input
// appear in errors JSON-escaped and cut to 64 bytes, so an error is always one short line. Errors:
//   "the release manifest is larger than 1 MiB"
//   "the release manifest is nested deeper than 16 levels"
//   "the release manifest is not valid JSON: <parser's error>"
//   "the release manifest is not a JSON object"
//   "the release manifest sets `<key>` more than once"  (for any member this program reads)
//   "the release manifest sets both `version` and `name`"
//   "the `version` field was not set on the updater response"
//   "invalid type for `<key>`: expected a string" (or "an object" for `platforms`)
//   "invalid value for `<version or name>`: \"<text>\" is not a semantic version (<reason>)"
//   "invalid value for `pub_date`: \"<text>\""
//   "the release manifest lists the platform `<key>` more than once"
//   "invalid platform entry `<key>`: expected an object"
//   "invalid platform entry `<key>`: the `url` field was not set" (likewise `signature`)
//   "invalid platform entry `<key>`: invalid type for `url`: expected a string" (likewise)
//   "invalid platform entry `<key>`: `url` is set more than once" (likewise)
std::expected<Manifest, std::string> parse_manifest(std::string_view body);

// RFC 3339 date-time: "2024-05-01T12:00:00Z", optional fraction, "Z" or a "+hh:mm"/"-hh:mm"
// offset; "T" and "Z" in either case; dates and times must exist (leap years, second 60 allowed).
bool is_rfc3339_date_time(std::string_view text);

// The first of `keys` that "platforms" holds, or, without "platforms", the top-level url and
// signature. Errors:
//   "None of the fallback platforms `[\"k1\", \"k2\"]` were found in the response `platforms`
//    object" (on one line; the keys tried, in order, as JSON strings)
//   "the `url` field was not set on the updater response"
//   "the `signature` field was not set on the updater response"
std::expected<PlatformEntry, std::string> select_platform(const Manifest& manifest,
                                                          std::span<const std::string> keys);

// "os-arch": the one key a build looks for, since its package is the program itself.
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch);

// The keys this build looks for. Fails with
// "the updater does not support this operating system or processor" elsewhere.
std::expected<std::vector<std::string>, std::string> build_platform_keys();

struct Release {
  std::string version;  // in semantic-version form
  std::string url;
  std::string signature;

  friend bool operator==(const Release&, const Release&) = default;
};

// A failure text, no newer release (nullopt), or the newer release.
using CheckResult = std::expected<std::optional<Release>, std::string>;

// Selects the platform entry first, so that a manifest without one fails even when it is not
// newer; then offers the release when its version is greater than `current`.
CheckResult decide(const Manifest& manifest, const Version& current,
                   std::span<const std::string> keys);

struct HttpResponse {
  int status = 0;
  std::string body;
};
// GETs one manifest URL; the error is the HTTP client's text.
using Fetch = std::function<std::expected<HttpResponse, std::string>(const std::string& url)>;

// Tries the endpoints in order. 204 ends the check with no update. A transport failure or a body
// that is no manifest is remembered (the latest wins) and the next endpoint is tried; any other
// status outside 200-299 just moves on. The first manifest read is decided on. When no endpoint
// gave one: the remembered failure, else "Could not fetch a valid release JSON from the remote".
CheckResult check(std::span<const std::string> endpoints, const Fetch& fetch,
                  const Version& current, std::span<const std::string> keys);

// An absolute https URL with a host.
bool is_https_url(std::string_view text);

// The configured endpoints must exist and use HTTPS. Errors:
//   "Updater does not have any endpoints set."
//   "The configured updater endpoint must use a secure protocol like `https`."
std::expected<void, std::string> validate_endpoints(std::span<const std::string> endpoints);

}  // namespace sonalto::updater
