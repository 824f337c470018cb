/*
 * Turns the JSON text of the settings file into a record and back, and decides which record to run
 * on when the file is missing or unusable. load_settings passes the text to parse_settings and
 * repairs the opacity, or else builds a record with settings_from_defaults. Writing goes the other
 * way, from settings_members through serialize_settings to save_settings. Four known keys have
 * fields of their own and all others travel in `extra`, so a new field needs its key in
 * is_known_key, settings_members, parse_settings and settings_from_defaults alike.
 */
#include "app/settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/files.h"
#include "platform/process.h"

namespace sonalto::app {

namespace {

constexpr std::string_view kOpacity = "opacity";
constexpr std::string_view kAlwaysOnTop = "alwaysOnTop";
constexpr std::string_view kStartMinimised = "startMinimised";
constexpr std::string_view kWindowBounds = "windowBounds";

// Serves both directions: it selects the duplicates parse_settings refuses and the extras
// settings_members skips. A field's key left out here could be given twice unnoticed, or be
// overwritten by an extra on writing.
bool is_known_key(std::string_view key) {
  return key == kOpacity || key == kAlwaysOnTop || key == kStartMinimised || key == kWindowBounds;
}

// The members in file order. A known key that a caller put into `extra` would give the file a
// duplicate key, which makes the next load discard the whole file; the record's field wins.
json::Value settings_members(const PersistedSettings& settings) {
  json::Value members = json::Value::object();
  members[kOpacity] = settings.opacity;
  members[kAlwaysOnTop] = settings.always_on_top;
  members[kStartMinimised] = settings.start_minimised;
  if (settings.window_bounds) members[kWindowBounds] = *settings.window_bounds;
  for (const auto& [key, value] : settings.extra) {
    if (!is_known_key(key)) members[key] = value;
  }
  return members;
}

}  // namespace

double clamp_opacity(double x) {
  // Tested first because std::clamp would let a NaN through and turn negative infinity into 0.35.
  if (!std::isfinite(x)) return 1.0;
  const double clamped = std::clamp(x, 0.35, 1.0);
  // For example, 0.2 gives 0.35 and 0.95 stays, but 0.93995 is 0.00005 away from 0.94 and gives
  // 1.0.
  if (std::fabs(clamped - 0.94) < 0.0001) return 1.0;
  return clamped;
}

std::expected<PersistedSettings, std::string> parse_settings(std::string_view text) {
  json::ParseOptions options;
  // A known key given twice is a broken file; for any other key the later value wins.
  options.on_duplicate = [](const json::DuplicateKey& d) -> std::optional<std::string> {
    // Depth 1 is the top level, so an "opacity" repeated inside the window bounds does not fail
    // the file. A returned text refuses the parse, while nullopt lets it go on.
    if (d.depth == 1 && is_known_key(d.key)) {
      return "duplicate key \"" + std::string(d.key) + "\"";
    }
    return std::nullopt;
  };
  auto parsed = json::parse(text, options);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("settings are not a JSON object");

  PersistedSettings settings;
  for (auto& [key, value] : parsed->items()) {
    if (key == kOpacity) {
      const std::optional<double> number = json::as_number(value);
      if (!number) return std::unexpected("\"opacity\" is not a number");
      // Stored as read, even out of range; load_settings does the clamping, so that it can tell
      // whether the file needs rewriting.
      settings.opacity = *number;
    } else if (key == kAlwaysOnTop || key == kStartMinimised) {
      const std::optional<bool> flag = json::as_bool(value);
      if (!flag) return std::unexpected("\"" + key + "\" is not a boolean");
      (key == kAlwaysOnTop ? settings.always_on_top : settings.start_minimised) = *flag;
    } else if (key == kWindowBounds) {
      // A null counts as absent, so the next write leaves the key out.
      if (!value.is_null()) settings.window_bounds = std::move(value);
    } else {
      settings.extra.insert_or_assign(key, std::move(value));
    }
  }
  return settings;
}

std::string serialize_settings(const PersistedSettings& settings) {
  return json::write_pretty(settings_members(settings));
}

PersistedSettings settings_from_defaults(const SettingsDefaults& defaults) {
  PersistedSettings settings;
  for (const auto& [key, value] : defaults) {
    if (key == kOpacity) {
      if (const std::optional<double> number = json::as_number(value)) {
        // Clamped here because the defaults do not pass through the repair in load_settings. A
        // default that is not a number leaves the opacity as it was.
        settings.opacity = clamp_opacity(*number);
      }
    } else if (key == kAlwaysOnTop) {
      settings.always_on_top = json::as_bool(value).value_or(false);
    } else if (key == kStartMinimised) {
      settings.start_minimised = json::as_bool(value).value_or(false);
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
  const std::string name = path.filename().string();
  // Why an existing file is not used; it is kept aside before the defaults take its place.
  std::optional<std::string> broken;
  if (auto text = files::read_regular_file(path, k_max_settings_bytes)) {
    // A file we cannot read as text is not ours to overwrite.
    if (!json::is_valid_utf8(*text)) {
      return std::unexpected(path.string() + " is not valid UTF-8");
    }
    auto parsed = parse_settings(*text);
    if (parsed) {
      const double repaired = clamp_opacity(parsed->opacity);
      // Negated so that a NaN would count as changed.
      if (!(std::fabs(parsed->opacity - repaired) <= DBL_EPSILON)) {
        // The caller gets the repaired value even if this write fails; the next load then repairs
        // the file again.
        parsed->opacity = repaired;
        (void)save_settings(path, *parsed);
      }
      return std::move(*parsed);
    }
    broken = parsed.error();
  } else if (text.error().kind == files::ReadFailure::too_large) {
    broken = text.error().message;
  } else if (text.error().kind != files::ReadFailure::missing) {
    // Returns before anything is moved or written, which leaves the unreadable file untouched.
    return std::unexpected("read " + path.string() + ": " + text.error().message);
  }

  PersistedSettings settings = settings_from_defaults(defaults);
  if (broken) {
    // Must come before the save below, which writes to the same path and would replace the user's
    // file.
    auto aside = files::move_aside(path, k_broken_suffix);
    if (!aside) {
      log_line("[settings] " + name + " is unusable (" + *broken + ") and cannot be kept aside (" +
               aside.error() + "): running on the defaults without saving them");
      return settings;
    }
    log_line("[settings] " + name + " is unusable (" + *broken + "): kept as " +
             aside->filename().string() + ", starting with the defaults");
  }
  if (auto saved = save_settings(path, settings); !saved) {
    log_line("[settings] cannot save the defaults (" + saved.error() +
             "): running on them in memory");
  }
  return settings;
}

std::expected<void, std::string> save_settings(const std::filesystem::path& path,
                                               const PersistedSettings& settings) {
  // A bare name such as "settings.json" has no parent, so there is no directory to make. Both
  // modes, 0700 and 0600, give access to the owner alone.
  if (path.has_parent_path()) {
    if (auto made = files::create_directories(path.parent_path(), 0700); !made) {
      return std::unexpected("mkdir: " + made.error());
    }
  }
  return files::write_file_atomically(path, serialize_settings(settings), 0600);
}

bool extra_flag(const PersistedSettings& settings, std::string_view key, bool absent) {
  auto found = settings.extra.find(std::string(key));
  if (found == settings.extra.end()) return absent;
  // A value of another kind counts as missing: "yes" under the key with `absent` true gives true.
  return json::as_bool(found->second).value_or(absent);
}

void set_extra_flag(PersistedSettings& settings, std::string_view key, bool on) {
  // Changes the record only; the caller has to save it. A known key set here would never reach the
  // file, as settings_members skips it.
  settings.extra.insert_or_assign(std::string(key), json::Value(on));
}

}  // namespace sonalto::app
