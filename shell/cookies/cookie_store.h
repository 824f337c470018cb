// The service's cookies on disk: which cookies matter, the cookies.json format, and the
// conversions between the webview's cookies and the stored records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/service.h"
#include "platform/cookie_jar.h"

namespace sonalto::cookies {

// One record of cookies.json; members in the order of the keys in the file.
struct StoredCookie {
  std::string url;  // "https://" + domain without leading dots + path; informational
  std::string name;
  std::string value;
  std::string domain;  // normalised; a leading dot marks a domain cookie
  std::string path;
  bool secure = true;
  bool http_only = false;
  std::int64_t expiration_date = 0;  // whole Unix seconds
  std::string same_site;             // "strict", "lax" or "no_restriction" when we wrote it

  bool operator==(const StoredCookie&) const = default;
};

// Lifetime given to session cookies and to expired ones at restore: 180 days.
inline constexpr std::int64_t k_default_lifetime_seconds = 15'552'000;

// A cookie jar is a few kilobytes; anything near this size is not ours.
inline constexpr std::size_t k_max_cookie_file_bytes = 32u << 20;
// Records sit two levels deep; unknown keys may carry a little structure of their own.
inline constexpr std::size_t k_max_cookie_file_depth = 32;

inline constexpr std::string_view k_cookie_file_name = "cookies.json";

// Whether `text` names one of the regions' registrable domains or a host below one.
bool is_cookie_domain(std::string_view text, service::Regions regions = service::k_regions);
// A bare registrable domain becomes a domain cookie (".domain"); hosts stay host-only.
std::string normalize_cookie_domain(std::string_view text,
                                    service::Regions regions = service::k_regions);
bool is_auth_cookie_name(std::string_view name);
// True when the set is a signed-in session.
bool has_auth_cookie(const std::vector<StoredCookie>& cookies);

// Equal for sets that differ only in order, paths, flags or expiry. Holds cookie values: never
// log it.
std::string cookie_fingerprint(const std::vector<StoredCookie>& cookies);

// Absent for anything but a non-empty array of well-formed records.
std::optional<std::vector<StoredCookie>> parse_cookie_file(std::string_view text);
std::string serialize_cookie_file(const std::vector<StoredCookie>& cookies);

std::filesystem::path cookie_file_path(const std::filesystem::path& data_dir);

// What is on disk: no file, a file we cannot use (unreadable, not a regular file, over the size
// bound, not a cookie file), or the cookies it holds (none for the "[]" signing out writes).
enum class StoreState { absent, unreadable, loaded };
struct StoreRead {
  StoreState state = StoreState::absent;
  std::vector<StoredCookie> cookies;  // when loaded
  std::string reason;                 // when unreadable; never holds a cookie value
};
StoreRead read_cookie_store(const std::filesystem::path& path);
// The cookies when the file is loaded and holds some, else absent.
std::optional<std::vector<StoredCookie>> load_stored_cookies(const std::filesystem::path& path);

// What a save of the webview's jar does with the file found on disk.
enum class SaveAction {
  skip,                 // keep the file as it is
  write,                // replace it
  set_aside_and_write,  // keep it as cookies.json.broken, then write
};
// A jar without sign-in never replaces a stored sign-in, nor a file that could not be read (it
// may hold one). A signed-in jar replaces an unreadable file only once it is kept aside.
SaveAction plan_cookie_save(const StoreRead& on_disk, bool jar_has_sign_in);

inline constexpr std::string_view k_broken_suffix = ".broken";
// Renames an unreadable cookie file to cookies.json.broken, replacing an older one.
std::expected<void, std::string> set_aside_unreadable_store(const std::filesystem::path& path);
// Errors: "mkdir: ", "write tmp: " or "rename: " followed by the system's message.
std::expected<void, std::string> save_stored_cookies(const std::filesystem::path& path,
                                                     const std::vector<StoredCookie>& cookies);
// Writes "[]". Errors: "mkdir: " or "write cookies.json: " followed by the system's message.
std::expected<void, std::string> write_empty_store(const std::filesystem::path& path);

// Fills what an older or hand-made file may lack and gives expired cookies a fresh lifetime.
std::vector<StoredCookie> prepare_for_restore(std::vector<StoredCookie> cookies,
                                              std::int64_t now_unix_seconds);

using SameSite = platform::SameSite;
// A cookie as the webview lists it.
using WebviewCookie = platform::Cookie;

// Absent for cookies of other domains, which are never stored.
std::optional<StoredCookie> stored_from_webview(const WebviewCookie& cookie,
                                                std::int64_t now_unix_seconds);
// The attribute to give a stored cookie when it goes back into the webview; never unset.
SameSite same_site_for_restore(std::string_view same_site);

}  // namespace sonalto::cookies
