// The window settings kept in settings.json: the record, its file format and its load and save
// rules.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace sonalto::app {

struct PersistedSettings {
  double opacity = 1.0;
  bool always_on_top = false;
  bool start_minimised = false;
  // Opaque to the program: kept and written back as it was.
  std::optional<json::Value> window_bounds;
  // Every other top-level key of the file; std::less<std::string> is byte order.
  std::map<std::string, json::Value> extra;

  friend bool operator==(const PersistedSettings&, const PersistedSettings&) = default;
};

// Switches other parts keep among the extra keys.
// `false` turns off the notification of each new track; absent means on.
inline constexpr std::string_view k_track_notifications_key = "trackNotifications";
// `true` once the user was told that closing the window leaves Sonalto running in the tray.
inline constexpr std::string_view k_tray_notice_key = "closedToTrayNoticeShown";

// An extra key's boolean; `absent` when the key is missing or not a boolean.
bool extra_flag(const PersistedSettings& settings, std::string_view key, bool absent);
// Stores the boolean under the extra key, keeping every other key as it was.
void set_extra_flag(PersistedSettings& settings, std::string_view key, bool on);

// Initial values for a missing or broken file, by file key.
using SettingsDefaults = std::vector<std::pair<std::string, json::Value>>;

// Non-finite values become 1.0; others are limited to [0.35, 1.0], and values within 0.0001 of
// 0.94 become 1.0.
double clamp_opacity(double x);

// The file's text as a record. Fails on JSON errors, a non-object top level, one of the four
// known keys given twice or with a value of the wrong kind.
std::expected<PersistedSettings, std::string> parse_settings(std::string_view text);

// The file's text: "opacity", "alwaysOnTop", "startMinimised", "windowBounds" when present, then
// the extra keys in byte order; pretty-printed, no final line break.
std::string serialize_settings(const PersistedSettings& settings);

// The record for a missing or broken file: the built-in defaults overlaid with `defaults`.
PersistedSettings settings_from_defaults(const SettingsDefaults& defaults);

// Settings files are a few hundred bytes; anything near this size is not ours.
inline constexpr std::size_t k_max_settings_bytes = 1u << 20;
// What an unusable settings file is renamed to, beside it.
inline constexpr std::string_view k_broken_suffix = ".broken";

// Reads the file, repairing its opacity. A missing file gives the defaults, which are saved. A
// file that does not parse as settings, or is over the size bound, is first kept as
// "<name>.broken", saying so on standard error. When the defaults cannot be saved (a full disk),
// the program runs on them in memory and says so. Fails, leaving the file alone, when it is not
// a regular file, cannot be read, or is not UTF-8.
std::expected<PersistedSettings, std::string> load_settings(const std::filesystem::path& path,
                                                            const SettingsDefaults& defaults);

// Writes the file, creating its directory; a failure leaves the previous file whole.
std::expected<void, std::string> save_settings(const std::filesystem::path& path,
                                               const PersistedSettings& settings);

}  // namespace sonalto::app
