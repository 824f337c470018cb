// The window settings kept in settings.json: the record, its file format and its load and save
// rules.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace sonalto::tray {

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

// The same members as the file with all keys in byte order (the "settings:changed" payload).
json::Value settings_to_json(const PersistedSettings& settings);

// The record for a missing or broken file: the built-in defaults overlaid with `defaults`.
PersistedSettings settings_from_defaults(const SettingsDefaults& defaults);

// Reads the file, repairing its opacity; a missing or unparsable file is replaced by the
// defaults. Fails when the file cannot be read, is not UTF-8, or the defaults cannot be saved.
std::expected<PersistedSettings, std::string> load_settings(const std::filesystem::path& path,
                                                            const SettingsDefaults& defaults);

// Writes the file, creating its directory; a failure leaves the previous file whole.
std::expected<void, std::string> save_settings(const std::filesystem::path& path,
                                               const PersistedSettings& settings);

}  // namespace sonalto::tray
