/*
 * Converts cookies between the webview's form, the stored record and the JSON file, and decides
 * when a save may replace what is on disk. On the way out, stored_from_webview filters and
 * normalizes a cookie, plan_cookie_save compares the jar with the file, and save_stored_cookies
 * writes it. On the way back, read_cookie_store tells absent, unreadable and loaded apart, and
 * prepare_for_restore fills gaps and renews expiries. Parsing is all or nothing: one bad record
 * rejects the whole file. The functions keep no state between calls, so callers carry the
 * fingerprint and the order of steps.
 */
#include "shell/cookies/cookie_store.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <utility>

#include "app/service.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

namespace sonalto::cookies {

namespace {

// Each region's registrable domains: its cloud's and its company's.
template <class Each>
bool any_cookie_domain(service::Regions regions, Each each) {
  // True as soon as the predicate accepts either domain of one region; with no regions it is
  // false.
  return std::ranges::any_of(regions, [&](const service::Region& region) {
    return each(region.cloud_domain) || each(region.company_domain);
  });
}

// The Unicode White_Space characters in UTF-8.
constexpr std::array<std::string_view, 25> k_white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trim_white_space(std::string_view text) {
  // Passes repeat until one removes nothing, because the table is tried in a fixed order. With a
  // space and then a tab in front, the first pass is past the tab entry when it removes the space,
  // so the second pass takes the tab.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view space : k_white_space) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

// A webview may hand over bytes that are not UTF-8; one such cookie would make the whole file
// unreadable, so bad sequences become U+FFFD.
std::string valid_utf8(std::string_view text) {
  // Valid text, the usual case, is copied whole; the loop below runs only when something must be
  // replaced.
  if (json::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Stays 0 for a byte that cannot start a sequence: a stray continuation byte, 0xC0, 0xC1, or
    // 0xF5 and above.
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    // The lead byte gives only the length; the validity check then decides on the whole sequence.
    // The bound catches one cut off by the end of the text.
    if (length > 0 && i + length <= text.size() && json::is_valid_utf8(text.substr(i, length))) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves one byte only, so valid text after a broken sequence survives. E2 82 41 gives two
      // U+FFFD and then "A", since 82 cannot start a sequence.
      ++i;
    }
  }
  return out;
}

std::int64_t fresh_expiry(std::int64_t now) {
  // A clock before 1970 counts from the epoch.
  const std::int64_t base = std::max<std::int64_t>(now, 0);
  constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
  // Compared by subtraction, since adding first could overflow a signed integer. A time too near
  // the maximum yields the maximum itself.
  return base > latest - k_default_lifetime_seconds ? latest : base + k_default_lifetime_seconds;
}

std::string url_for(std::string_view domain, std::string_view path) {
  return "https://" + std::string(text::without_leading_dots(domain)) +
         (path.empty() ? std::string("/") : std::string(path));
}

// Exactly one member pointer is set, naming the kind the key must hold.
struct Field {
  std::string_view key;
  std::string StoredCookie::* text = nullptr;
  bool StoredCookie::* flag = nullptr;
  std::int64_t StoredCookie::* integer = nullptr;
};

// The one list of keys the parser knows. An entry's position is also its index in the seen array,
// and a field added here must be written by cookie_to_json too, or the files we save would be
// refused on reading.
constexpr std::array<Field, 9> k_fields = {{
    {.key = "url", .text = &StoredCookie::url},
    {.key = "name", .text = &StoredCookie::name},
    {.key = "value", .text = &StoredCookie::value},
    {.key = "domain", .text = &StoredCookie::domain},
    {.key = "path", .text = &StoredCookie::path},
    {.key = "secure", .flag = &StoredCookie::secure},
    {.key = "httpOnly", .flag = &StoredCookie::http_only},
    {.key = "expirationDate", .integer = &StoredCookie::expiration_date},
    {.key = "sameSite", .text = &StoredCookie::same_site},
}};

// Takes the strings out of the record by moving them, so the record is not to be used afterwards.
// A known key with the wrong type rejects the record; an unknown key is skipped.
std::optional<StoredCookie> cookie_from_json(json::Value& record) {
  if (!record.is_object()) return std::nullopt;
  StoredCookie cookie;
  // Tracks presence apart from the values, so that an empty string or a false flag that was given
  // does not count as missing.
  std::array<bool, k_fields.size()> seen{};
  for (auto& [key, value] : record.items()) {
    const auto field = std::ranges::find(k_fields, key, &Field::key);
    if (field == k_fields.end()) continue;
    seen[static_cast<std::size_t>(field - k_fields.begin())] = true;
    if (field->text != nullptr) {
      auto* text = value.get_ptr<std::string*>();
      if (text == nullptr) return std::nullopt;
      cookie.*field->text = std::move(*text);
    } else if (field->flag != nullptr) {
      const std::optional<bool> flag = json::as_bool(value);
      if (!flag) return std::nullopt;
      cookie.*field->flag = *flag;
    } else {
      // An integer literal only: 1.0 or 1e9 is not what we write, so the file is not ours.
      const std::optional<std::int64_t> seconds = json::as_integer(value);
      if (!seconds) return std::nullopt;
      cookie.*field->integer = *seconds;
    }
  }
  // Only the url may be missing: it is rebuilt at restore.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The writer puts out all nine keys, so a gap elsewhere means that the record did not come
    // from it in this form.
    if (!seen[i] && k_fields[i].key != "url") return std::nullopt;
  }
  return cookie;
}

json::Value cookie_to_json(const StoredCookie& cookie) {
  json::Value record = json::Value::object();
  record["url"] = cookie.url;
  record["name"] = cookie.name;
  record["value"] = cookie.value;
  record["domain"] = cookie.domain;
  record["path"] = cookie.path;
  record["secure"] = cookie.secure;
  record["httpOnly"] = cookie.http_only;
  record["expirationDate"] = cookie.expiration_date;
  record["sameSite"] = cookie.same_site;
  return record;
}

std::expected<void, std::string> create_parent(const std::filesystem::path& path) {
  // The folder holds sign-in tokens: owner only.
  if (auto made = files::create_directories(path.parent_path(), 0700); !made) {
    return std::unexpected("mkdir: " + made.error());
  }
  return {};
}

}  // namespace

// Accepts subdomains as well: with example.com in a region, music.example.com passes.
bool is_cookie_domain(std::string_view text, service::Regions regions) {
  const std::string host = text::comparable_host(text);
  return any_cookie_domain(
      regions, [&](std::string_view domain) { return text::host_at_or_below(host, domain); });
}

std::string normalize_cookie_domain(std::string_view text, service::Regions regions) {
  std::string domain = text::to_ascii_lower(trim_white_space(text));
  if (domain.empty() || domain.starts_with('.')) return domain;
  // Only an exact match gains the dot that makes it a domain cookie: example.com becomes
  // ".example.com", while music.example.com stays bound to its host. Text that is empty or already
  // dotted is returned trimmed and in lower case.
  if (any_cookie_domain(regions, [&](std::string_view each) { return domain == each; })) {
    return "." + domain;
  }
  return domain;
}

bool is_auth_cookie_name(std::string_view name) {
  // The name is raised to upper case and then compared exactly, so the entries of
  // k_auth_cookie_names must be in upper case to match.
  const std::string upper = text::to_ascii_upper(name);
  return std::ranges::find(service::k_auth_cookie_names, upper) !=
         service::k_auth_cookie_names.end();
}

bool has_auth_cookie(const std::vector<StoredCookie>& cookies) {
  return std::ranges::any_of(cookies,
                             [](const StoredCookie& c) { return is_auth_cookie_name(c.name); });
}

// Equal for the same set in any order, since the lines are sorted. Only name, domain and value
// count: a change of expiry, path or flags alone gives the same fingerprint. The text contains the
// cookie values, so it is as secret as they are.
std::string cookie_fingerprint(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> lines;
  lines.reserve(cookies.size());
  for (const StoredCookie& cookie : cookies) {
    lines.push_back(cookie.name + '\n' + cookie.domain + '\n' + cookie.value);
  }
  // std::string compares as unsigned bytes (char_traits<char>::lt), so this is byte order.
  std::ranges::sort(lines);
  std::string fingerprint;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A separator between cookies, different from the newline between the parts of one, keeps the
    // borders visible.
    if (i > 0) fingerprint += '\0';
    fingerprint += lines[i];
  }
  return fingerprint;
}

std::optional<std::vector<StoredCookie>> parse_cookie_file(std::string_view text) {
  // Checked before parsing, so oversized or badly encoded text never reaches the parser.
  if (text.size() > k_max_cookie_file_bytes || !json::is_valid_utf8(text)) return std::nullopt;
  json::ParseOptions options;
  options.max_depth = k_max_cookie_file_depth;
  // A field of a record given twice makes the file not ours; unknown keys may repeat.
  options.on_duplicate = [](const json::DuplicateKey& d) -> std::optional<std::string> {
    if (d.depth == 2 && d.path.empty() &&
        std::ranges::find(k_fields, d.key, &Field::key) != k_fields.end()) {
      return "duplicate cookie field";
    }
    return std::nullopt;
  };
  auto document = json::parse(text, options);
  // An empty array is refused here as well; read_cookie_store recognizes that case on its own.
  if (!document || !document->is_array() || document->empty()) return std::nullopt;
  std::vector<StoredCookie> cookies;
  cookies.reserve(document->size());
  for (json::Value& record : *document) {
    auto cookie = cookie_from_json(record);
    // One bad record discards the ones already read, so callers never work with part of a file.
    if (!cookie) return std::nullopt;
    cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

std::string serialize_cookie_file(const std::vector<StoredCookie>& cookies) {
  json::Value records = json::Value::array();
  for (const StoredCookie& cookie : cookies) {
    records.push_back(cookie_to_json(cookie));
  }
  return json::write_pretty(records);
}

std::filesystem::path cookie_file_path(const std::filesystem::path& data_dir) {
  return data_dir / k_cookie_file_name;
}

StoreRead read_cookie_store(const std::filesystem::path& path) {
  // The type and size are checked before reading, so a huge file, a FIFO or a device is never
  // read.
  auto text = files::read_regular_file(path, k_max_cookie_file_bytes);
  if (!text) {
    // A missing file is the normal first run and not an error, so it gives a default result
    // without a message.
    if (text.error().kind == files::ReadFailure::missing) return {};
    return {StoreState::unreadable, {}, text.error().message};
  }
  auto cookies = parse_cookie_file(*text);
  if (cookies) return {StoreState::loaded, std::move(*cookies), {}};
  // What signing out writes: a store that holds nothing.
  if (auto document = json::parse(*text); document && document->is_array() && document->empty()) {
    return {StoreState::loaded, {}, {}};
  }
  return {StoreState::unreadable, {}, "not a cookie file"};
}

std::optional<std::vector<StoredCookie>> load_stored_cookies(const std::filesystem::path& path) {
  StoreRead read = read_cookie_store(path);
  // Absent, unreadable and empty stores all look the same to this caller; use read_cookie_store
  // where the difference matters.
  if (read.state != StoreState::loaded || read.cookies.empty()) return std::nullopt;
  return std::move(read.cookies);
}

// Keeps a jar without a sign-in from wiping out a stored one. An unreadable file may still hold
// something, so it is moved aside only when the jar has a sign-in to put in its place.
SaveAction plan_cookie_save(const StoreRead& on_disk, bool jar_has_sign_in) {
  switch (on_disk.state) {
    case StoreState::absent:
      return SaveAction::write;
    case StoreState::unreadable:
      return jar_has_sign_in ? SaveAction::set_aside_and_write : SaveAction::skip;
    case StoreState::loaded:
      break;
  }
  // Stored sign-in and none in the jar: skip. Both signed in, or nothing of the kind on disk, as
  // after signing out: write.
  return has_auth_cookie(on_disk.cookies) && !jar_has_sign_in ? SaveAction::skip
                                                              : SaveAction::write;
}

// Must succeed before a new store is written to the same path, or the unreadable file would be
// replaced instead of kept.
std::expected<void, std::string> set_aside_unreadable_store(const std::filesystem::path& path) {
  auto aside = files::move_aside(path, k_broken_suffix);
  if (!aside) return std::unexpected("keep aside: " + aside.error());
  return {};
}

std::expected<void, std::string> save_stored_cookies(const std::filesystem::path& path,
                                                     const std::vector<StoredCookie>& cookies) {
  // The folder may not exist before the first save. The file is readable by its owner only, like
  // the folder when it is created here.
  if (auto made = create_parent(path); !made) return made;
  return files::write_file_atomically(path, serialize_cookie_file(cookies), 0600);
}

// Writes an empty array instead of deleting the file, which read_cookie_store then reports as
// loaded with no cookies.
std::expected<void, std::string> write_empty_store(const std::filesystem::path& path) {
  if (auto made = create_parent(path); !made) return made;
  auto written = files::write_file_atomically(path, "[]", 0600);
  if (written) return {};
  // Keep only the system's message behind our own step name.
  std::string_view message = written.error();
  for (std::string_view step : {"write tmp: ", "rename: "}) {
    // "write tmp: No space left on device" becomes "write cookies.json: No space left on device".
    // The view points into the error held by written, which outlives it.
    if (message.starts_with(step)) message.remove_prefix(step.size());
  }
  return std::unexpected("write cookies.json: " + std::string(message));
}

std::vector<StoredCookie> prepare_for_restore(std::vector<StoredCookie> cookies,
                                              std::int64_t now_unix_seconds) {
  const std::int64_t now = std::max<std::int64_t>(now_unix_seconds, 0);
  for (StoredCookie& cookie : cookies) {
    // The domain and path come first, because a missing url is built from both.
    cookie.domain = normalize_cookie_domain(cookie.domain);
    if (cookie.path.empty()) cookie.path = "/";
    if (cookie.url.empty()) cookie.url = url_for(cookie.domain, cookie.path);
    // Stored cookies past their expiry are given a new lifetime instead of being dropped. The
    // bound is inclusive and now is at least 0, so an expiry of 0 or below is renewed too.
    if (cookie.expiration_date <= now) cookie.expiration_date = fresh_expiry(now_unix_seconds);
  }
  return cookies;
}

// Returns nothing for a cookie without a domain or outside the service's domains, so such cookies
// never reach the file.
std::optional<StoredCookie> stored_from_webview(const WebviewCookie& cookie,
                                                std::int64_t now_unix_seconds) {
  if (!cookie.domain) return std::nullopt;
  std::string_view domain = *cookie.domain;
  // Only one: "..x" keeps a dot and so stays a domain cookie.
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (!is_cookie_domain(domain)) return std::nullopt;

  StoredCookie stored;
  // Normalizing puts the dot back for a registrable domain: ".example.com" loses it above and
  // regains it here. Each text field passes through valid_utf8, because parse_cookie_file rejects
  // a file with any bad byte.
  stored.domain = valid_utf8(normalize_cookie_domain(domain));
  stored.path = valid_utf8(cookie.path.value_or("/"));
  // A session cookie has no expiry; it gets the default lifetime so that it can outlast the run.
  stored.expiration_date = cookie.expires.value_or(fresh_expiry(now_unix_seconds));
  stored.url = url_for(stored.domain, stored.path);
  stored.name = valid_utf8(cookie.name);
  stored.value = valid_utf8(cookie.value);
  switch (cookie.same_site) {
    case SameSite::strict:
      stored.same_site = "strict";
      break;
    case SameSite::none:
      stored.same_site = "no_restriction";
      break;
    case SameSite::lax:
    // An unset policy is stored as lax, so the file cannot tell the two apart afterwards.
    case SameSite::unset:
      stored.same_site = "lax";
      break;
  }
  // A flag the webview does not report takes the stricter value for secure, but false for
  // httpOnly.
  stored.secure = cookie.secure.value_or(true);
  stored.http_only = cookie.http_only.value_or(false);
  return stored;
}

// Reverses the names written by stored_from_webview and also takes "none". Anything else, an empty
// string included, becomes lax.
SameSite same_site_for_restore(std::string_view same_site) {
  if (same_site == "none" || same_site == "no_restriction") return SameSite::none;
  if (same_site == "strict") return SameSite::strict;
  return SameSite::lax;
}

}  // namespace sonalto::cookies
