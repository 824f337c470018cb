#include "app/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/files.h"

namespace sonalto::tray {

namespace {

constexpr std::string_view kOpacity = "opacity";
constexpr std::string_view kAlwaysOnTop = "alwaysOnTop";
constexpr std::string_view kStartMinimised = "startMinimised";
constexpr std::string_view kWindowBounds = "windowBounds";

bool is_known_key(std::string_view key) {
  return key == kOpacity || key == kAlwaysOnTop || key == kStartMinimised || key == kWindowBounds;
}

// The members in file order. A known key that a caller put into `extra` would give the file a
// duplicate key, which makes the next load discard the whole file; the record's field wins.
json::Object settings_members(const PersistedSettings& settings) {
  json::Object members;
  members.reserve(4 + settings.extra.size());
  members.emplace_back(kOpacity, json::Value(settings.opacity));
  members.emplace_back(kAlwaysOnTop, json::Value(settings.always_on_top));
  members.emplace_back(kStartMinimised, json::Value(settings.start_minimised));
  if (settings.window_bounds) members.emplace_back(kWindowBounds, *settings.window_bounds);
  for (const auto& [key, value] : settings.extra) {
    if (!is_known_key(key)) members.emplace_back(key, value);
  }
  return members;
}

}  // namespace

double clamp_opacity(double x) {
  if (!std::isfinite(x)) return 1.0;
  const double clamped = std::clamp(x, 0.35, 1.0);
  if (std::fabs(clamped - 0.94) < 0.0001) return 1.0;
  return clamped;
}

std::expected<PersistedSettings, std::string> parse_settings(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  json::Object* object = parsed->as_object();
  if (object == nullptr) return std::unexpected("settings are not a JSON object");

  PersistedSettings settings;
  bool seen[4] = {false, false, false, false};
  auto first_time = [&seen](int index) { return !std::exchange(seen[index], true); };
  for (json::Member& member : *object) {
    const std::string& key = member.first;
    json::Value& value = member.second;
    if (key == kOpacity) {
      if (!first_time(0)) return std::unexpected("duplicate key \"opacity\"");
      const std::optional<double> number = value.as_number();
      if (!number) return std::unexpected("\"opacity\" is not a number");
      settings.opacity = *number;
    } else if (key == kAlwaysOnTop || key == kStartMinimised) {
      const bool on_top = key == kAlwaysOnTop;
      if (!first_time(on_top ? 1 : 2)) return std::unexpected("duplicate key \"" + key + "\"");
      const bool* flag = value.as_bool();
      if (flag == nullptr) return std::unexpected("\"" + key + "\" is not a boolean");
      (on_top ? settings.always_on_top : settings.start_minimised) = *flag;
    } else if (key == kWindowBounds) {
      if (!first_time(3)) return std::unexpected("duplicate key \"windowBounds\"");
      if (!value.is_null()) settings.window_bounds = std::move(value);
    } else {
      settings.extra.insert_or_assign(key, std::move(value));
    }
  }
  return settings;
}

std::string serialize_settings(const PersistedSettings& settings) {
  return json::write_pretty(json::Value(settings_members(settings)));
}

json::Value settings_to_json(const PersistedSettings& settings) {
  json::Object members = settings_members(settings);
  std::sort(members.begin(), members.end(),
            [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
  return json::Value(std::move(members));
}

PersistedSettings settings_from_defaults(const SettingsDefaults& defaults) {
  PersistedSettings settings;
  for (const auto& [key, value] : defaults) {
    if (key == kOpacity) {
      if (const std::optional<double> number = value.as_number()) {
        settings.opacity = clamp_opacity(*number);
      }
    } else if (key == kAlwaysOnTop) {
      const bool* flag = value.as_bool();
      settings.always_on_top = flag != nullptr && *flag;
    } else if (key == kStartMinimised) {
      const bool* flag = value.as_bool();
      settings.start_minimised = flag != nullptr && *flag;
    } else if (key == kWindowBounds) {
      settings.window_bounds = value;
    } else {
      settings.extra.insert_or_assign(key, value);
    }
  }
  return settings;
}

std::expected<PersistedSettings, std::string> load_settings(const std::filesystem::path& path,
                                                            const SettingsDefaults& defaults) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    auto text = files::read_file(path);
    if (!text) return std::unexpected("read " + path.string() + ": " + text.error());
    // A file we cannot read as text is not ours to overwrite.
    if (!json::is_valid_utf8(*text)) {
      return std::unexpected(path.string() + " is not valid UTF-8");
    }
    if (auto parsed = parse_settings(*text)) {
      const double repaired = clamp_opacity(parsed->opacity);
      // Negated so that a NaN would count as changed.
      if (!(std::fabs(parsed->opacity - repaired) <= DBL_EPSILON)) {
        parsed->opacity = repaired;
        (void)save_settings(path, *parsed);
      }
      return std::move(*parsed);
    }
  }
  PersistedSettings settings = settings_from_defaults(defaults);
  if (auto saved = save_settings(path, settings); !saved) return std::unexpected(saved.error());
  return settings;
}

std::expected<void, std::string> save_settings(const std::filesystem::path& path,
                                               const PersistedSettings& settings) {
  if (path.has_parent_path()) {
    if (auto made = files::create_directories(path.parent_path(), 0700); !made) {
      return std::unexpected("mkdir: " + made.error());
    }
  }
  return files::write_file_atomically(path, serialize_settings(settings), 0600);
}

}  // namespace sonalto::tray
