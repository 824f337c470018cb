/*
 * Finds out whether a newer release is on offer. For each endpoint in turn, check fetches a body
 * and parse_manifest turns it into a Manifest, or an error that sends check to the next endpoint.
 * The first manifest that parses goes to decide, which picks this platform's package and compares
 * versions, and that result is final. Parsing is strict about the members the updater reads,
 * including entries for other platforms. The functions keep no state between calls; the endpoint
 * list has its own check, validate_endpoints, which check does not call.
 */
#include "updater/manifest.h"

#include <algorithm>
#include <array>

#include "platform/json.h"
#include "platform/url.h"
#include "updater/excerpt.h"

namespace sonalto::updater {
namespace {

constexpr std::string_view kNoManifest = "Could not fetch a valid release JSON from the remote";

// Keys can come from the remote manifest, so they are escaped before they go into an error text.
std::string backticked(std::string_view key) {
  return "`" + escaped_excerpt(key) + "`";
}

// The member's value, or nullptr when it is absent or null. Keys given twice were refused while
// parsing.
const json::Value* member(const json::Value& object, std::string_view key) {
  // Treating null as absent means {"version": null, "name": "1.4.0"} is read through `name` and
  // does not count as setting both.
  const json::Value* found = json::find(object, key);
  return found != nullptr && found->is_null() ? nullptr : found;
}

// The result has two layers: an error for a value of the wrong type, and an empty optional for an
// absent or null one. Callers test the outer layer first, then decide whether absence is
// acceptable.
std::expected<std::optional<std::string>, std::string> string_member(const json::Value& object,
                                                                     std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  const std::string* text = json::as_string(*value);
  if (text == nullptr) {
    return std::unexpected("invalid type for " + backticked(key) + ": expected a string");
  }
  return *text;
}

constexpr std::array<std::string_view, 7> kTopLevelKeys = {
    "version", "name", "notes", "pub_date", "platforms", "url", "signature"};
constexpr std::array<std::string_view, 2> kEntryKeys = {"url", "signature"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  return std::ranges::find(keys, key) != keys.end();
}

// The error for a key given twice that this program reads, in the manifest's words.
std::optional<std::string> refuse_duplicate(const json::DuplicateKey& d) {
  // Depth 1 is the manifest object itself. Deeper down, d.path names the enclosing members: a
  // second `url` for linux-x86_64 arrives with depth 3 and the path "platforms", "linux-x86_64".
  // The size of the path is tested before it is indexed.
  if (d.depth == 1 && is_one_of(d.key, kTopLevelKeys)) {
    return "the release manifest sets " + backticked(d.key) + " more than once";
  }
  // Any repeated platform counts, not just the one this build wants, since every entry ends up in
  // the parsed list.
  if (d.depth == 2 && d.path.size() == 1 && d.path[0] == "platforms") {
    return "the release manifest lists the platform " + backticked(d.key) + " more than once";
  }
  if (d.depth == 3 && d.path.size() == 2 && d.path[0] == "platforms" &&
      is_one_of(d.key, kEntryKeys)) {
    return "invalid platform entry " + backticked(d.path[1]) + ": " + backticked(d.key) +
           " is set more than once";
  }
  // A repeated member that the updater does not read, such as an unknown top-level key, yields no
  // error text.
  return std::nullopt;
}

// Both fields are required. The loop pairs each name with the field it fills, so `url` is reported
// before `signature` when both are missing.
std::expected<PlatformEntry, std::string> parse_entry(const std::string& key,
                                                      const json::Value& value) {
  const std::string prefix = "invalid platform entry " + backticked(key) + ": ";
  if (!value.is_object()) return std::unexpected(prefix + "expected an object");
  PlatformEntry entry;
  for (const auto& [name, field] :
       {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
    auto text = string_member(value, name);
    if (!text) return std::unexpected(prefix + text.error());
    if (!*text) return std::unexpected(prefix + "the " + backticked(name) + " field was not set");
    *field = std::move(**text);
  }
  return entry;
}

// Reads exactly `count` decimal digits, so signs and spaces are refused, unlike with general
// number parsers. "05" gives 0, then 0 * 10 + 5 = 5. The range is checked before any character is
// read; on failure `value` may hold a partial number. Callers ask for two or four digits, which
// cannot overflow an int.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 1900 is not: a century counts only when 400 divides it.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The order matters: the length test comes before the first direct index, t[4], so that the
  // fixed positions up to 18 exist. Text such as "2024-05-01" passes the year and then stops at
  // the length test.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return false;
  }
  // The month is checked before days_in_month is called, because that function indexes its table
  // with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t pos = 19;
  if (pos < t.size() && t[pos] == '.') {
    // The dot is skipped before `start` is set, so "12:00:00.Z" leaves pos equal to start and
    // fails: a fraction needs at least one digit.
    const std::size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
      ++pos;
    if (pos == start) return false;
  }
  // A time without "Z" or an offset is refused, as it would not name one instant.
  if (pos == t.size()) return false;
  if (t[pos] == 'Z' || t[pos] == 'z') return pos + 1 == t.size();
  if (t[pos] != '+' && t[pos] != '-') return false;
  int offset_hour = 0, offset_minute = 0;
  // An offset such as "+02:00" takes exactly six characters. Testing the total length first keeps
  // t[pos + 3] in range and also refuses anything after the offset.
  return t.size() == pos + 6 && digits(t, pos + 1, 2, offset_hour) && t[pos + 3] == ':' &&
         digits(t, pos + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

std::expected<Manifest, std::string> parse_manifest(std::string_view body) {
  // Checked before parsing, so an oversized body costs no parsing work. Exactly 1 MiB is still
  // accepted.
  if (body.size() > kMaxManifestBytes) {
    return std::unexpected("the release manifest is larger than 1 MiB");
  }
  json::ParseOptions options;
  options.max_depth = kMaxManifestDepth;
  // The rule's texts are complete errors; the parser's own are wrapped.
  std::optional<std::string> refused;
  // The lambda keeps a copy of its text in `refused`, which is how the code below tells a
  // duplicate key from a syntax error.
  options.on_duplicate = [&refused](const json::DuplicateKey& d) {
    refused = refuse_duplicate(d);
    return refused;
  };
  auto document = json::parse(body, options);
  if (!document) {
    if (refused) return std::unexpected(*refused);
    if (document.error() == json::k_too_deep) {
      return std::unexpected("the release manifest is nested deeper than " +
                             std::to_string(kMaxManifestDepth) + " levels");
    }
    return std::unexpected("the release manifest is not valid JSON: " + document.error());
  }
  const json::Value& object = *document;
  if (!object.is_object()) return std::unexpected("the release manifest is not a JSON object");

  Manifest manifest;
  auto version = string_member(object, "version");
  if (!version) return std::unexpected(version.error());
  auto name = string_member(object, "name");
  if (!name) return std::unexpected(name.error());
  if (*version && *name) {
    return std::unexpected("the release manifest sets both `version` and `name`");
  }
  if (!*version && !*name) {
    return std::unexpected("the `version` field was not set on the updater response");
  }
  // Exactly one of the two is set here, after the checks above, so the dereference is valid.
  // `name` serves as a second spelling of the version and must parse as one too.
  const std::string& version_text = *version ? **version : **name;
  auto parsed = parse_version(version_text);
  if (!parsed) {
    return std::unexpected("invalid value for `" + std::string(*version ? "version" : "name") +
                           "`: " + quoted_excerpt(version_text) + " is not a semantic version (" +
                           parsed.error() + ")");
  }
  manifest.version = std::move(*parsed);

  auto notes = string_member(object, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = string_member(object, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The date is only checked for form; it is kept as text and plays no part in choosing a release.
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return std::unexpected("invalid value for `pub_date`: " + quoted_excerpt(**pub_date));
  }
  manifest.pub_date = std::move(*pub_date);

  if (const json::Value* platforms = member(object, "platforms")) {
    if (!platforms->is_object()) {
      return std::unexpected("invalid type for `platforms`: expected an object");
    }
    // Makes the list exist even when it stays empty. With "platforms": {} select_platform then
    // reports that no platform was found, where an absent member would make it use the top-level
    // url and signature.
    manifest.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      // One malformed entry fails the whole manifest, even if it is for another platform.
      auto entry = parse_entry(key, value);
      if (!entry) return std::unexpected(entry.error());
      manifest.platforms->emplace_back(key, std::move(*entry));
    }
  }

  // Missing top-level fields are no error yet, because a manifest with `platforms` does not need
  // them; select_platform reports them when it does. A wrong type is refused in either case.
  auto url = string_member(object, "url");
  if (!url) return std::unexpected(url.error());
  manifest.url = std::move(*url);
  auto signature = string_member(object, "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.signature = std::move(*signature);
  return manifest;
}

std::expected<PlatformEntry, std::string> select_platform(const Manifest& manifest,
                                                          std::span<const std::string> keys) {
  if (manifest.platforms) {
    // The keys form the outer loop, so the caller's order of preference wins over the order in the
    // manifest: for keys a, b and a manifest listing b, a, the entry for a is returned.
    for (const std::string& key : keys) {
      for (const auto& [name, entry] : *manifest.platforms) {
        if (name == key) return entry;
      }
    }
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) list += ", ";
      list += json::write_compact(json::Value(keys[i]));
    }
    list += "]";
    return std::unexpected("None of the fallback platforms `" + list +
                           "` were found in the response `platforms` object");
  }
  if (!manifest.url) {
    return std::unexpected("the `url` field was not set on the updater response");
  }
  if (!manifest.signature) {
    return std::unexpected("the `signature` field was not set on the updater response");
  }
  return PlatformEntry{*manifest.url, *manifest.signature};
}

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch) {
  return {std::string(os) + "-" + std::string(arch)};
}

// The choice is made when the program is compiled, so it describes the build and not the machine
// found at run time.
std::expected<std::vector<std::string>, std::string> build_platform_keys() {
#if defined(__linux__) && defined(__x86_64__)
  return platform_keys("linux", "x86_64");
#elif defined(__linux__) && defined(__aarch64__)
  return platform_keys("linux", "aarch64");
#else
  return std::unexpected("the updater does not support this operating system or processor");
#endif
}

CheckResult decide(const Manifest& manifest, const Version& current,
                   std::span<const std::string> keys) {
  auto entry = select_platform(manifest, keys);
  if (!entry) return std::unexpected(entry.error());
  // An equal version is no update: with 1.4.0 running, a manifest for 1.4.0 or 1.3.0 gives
  // nullopt.
  if (!(manifest.version > current)) return std::nullopt;
  return Release{to_string(manifest.version), std::move(entry->url), std::move(entry->signature)};
}

CheckResult check(std::span<const std::string> endpoints, const Fetch& fetch,
                  const Version& current, std::span<const std::string> keys) {
  std::optional<std::string> remembered;
  for (const std::string& endpoint : endpoints) {
    auto response = fetch(endpoint);
    if (!response) {
      remembered = std::move(response.error());
      continue;
    }
    // Must come before the range test, since 204 lies within 200-299 and its body would otherwise
    // be parsed as a manifest.
    if (response->status == 204) return std::nullopt;
    // Leaves `remembered` untouched: if the first endpoint times out and the second answers 404,
    // the timeout is what gets reported.
    if (response->status < 200 || response->status > 299) continue;
    auto manifest = parse_manifest(response->body);
    if (!manifest) {
      remembered = std::move(manifest.error());
      continue;
    }
    // Returned even when it is an error, so a manifest that lacks this platform does not lead to
    // the next endpoint.
    return decide(*manifest, current, keys);
  }
  return std::unexpected(remembered.value_or(std::string(kNoManifest)));
}

bool is_https_url(std::string_view text) {
  const auto parsed = url::parse(text);
  return parsed && parsed->scheme == "https" && parsed->has_host();
}

std::expected<void, std::string> validate_endpoints(std::span<const std::string> endpoints) {
  if (endpoints.empty()) return std::unexpected("Updater does not have any endpoints set.");
  // One endpoint that fails the test refuses the whole list, even if the others would do.
  for (const std::string& endpoint : endpoints) {
    if (!is_https_url(endpoint)) {
      return std::unexpected(
          "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return {};
}

}  // namespace sonalto::updater
