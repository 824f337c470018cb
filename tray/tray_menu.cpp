/*
 * Defines the tray menu as one constant table and reads it in both directions. Building the menu
 * turns each row, in order, into an item whose label, tick and greyed state come from the inputs;
 * a choice goes back from the item's id to the row's action. Since both sides use the same rows,
 * an entry's id is written in one place only. Nothing is stored between calls.
 */
#include "tray/tray_menu.h"

#include <array>

namespace sonalto::tray {
namespace {

using platform::TrayMenuItem;
using Kind = platform::TrayMenuItem::Kind;

enum class Shows {
  separator,
  label,                // the label as it stands
  label_and_app,        // "Show " + the app's name
  label_and_version,    // "Version " + the version, greyed out
  start_minimised,      // a tick that follows the setting
  track_notifications,  // a tick that follows the setting (absent: on)
  scrobble,             // the label while off; "Stop Scrobbling to ListenBrainz" while on
};

// `label` is the full text or just its beginning, as `shows` decides. `action` is empty for rows
// that ask for nothing.
struct Entry {
  Shows shows;
  std::string_view id;
  std::string_view label;
  std::optional<TrayAction> action;
};

// The menu, top to bottom: every entry it shows and what each asks for.
constexpr std::string_view k_stop_scrobbling = "Stop Scrobbling to ListenBrainz";

// The size must grow with the rows: too small does not compile, while too large fills the end with
// separators, because a zeroed Entry has the first value of Shows. Ids must differ, as the lookup
// stops at the first match.
constexpr std::array<Entry, 12> k_menu = {{
    {Shows::label_and_app, "show", "Show ", TrayAction::show},
    {Shows::separator, "", "", std::nullopt},
    {Shows::start_minimised, "start-minimised", "Start Minimised", TrayAction::start_minimised},
    {Shows::track_notifications, "track-notifications", "Track Notifications",
     TrayAction::track_notifications},
    {Shows::separator, "", "", std::nullopt},
    {Shows::label, "refresh", "Refresh", TrayAction::refresh},
    {Shows::label, "sign-out", "Sign Out", TrayAction::sign_out},
    {Shows::scrobble, "scrobble", "Scrobble to ListenBrainz\u2026", TrayAction::scrobble},
    {Shows::separator, "", "", std::nullopt},
    {Shows::label, "check-updates", "Check for Updates", TrayAction::check_updates},
    {Shows::label_and_version, "version", "Version ", std::nullopt},
    {Shows::label, "quit", "Quit", TrayAction::quit},
}};

// The last two values of each item are whether it can be chosen and whether it is ticked. With the
// version 2.0.6 the version row becomes "Version 2.0.6", greyed out.
TrayMenuItem item_of(const Entry& entry, const TrayMenuInputs& inputs) {
  std::string id(entry.id);
  std::string label(entry.label);
  switch (entry.shows) {
    case Shows::separator:
      return {Kind::separator, "", "", true, false};
    case Shows::label:
      return {Kind::item, id, label, true, false};
    case Shows::label_and_app:
      return {Kind::item, id, label + inputs.app_name, true, false};
    case Shows::label_and_version:
      return {Kind::item, id, label + inputs.version, false, false};
    case Shows::start_minimised:
      return {Kind::check, id, label, true, inputs.settings.start_minimised};
    case Shows::track_notifications:
      return {Kind::check, id, label, true,
              app::extra_flag(inputs.settings, app::k_track_notifications_key, true)};
    case Shows::scrobble:
      return {Kind::item, id, inputs.scrobbling ? std::string(k_stop_scrobbling) : label, true,
              false};
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return {};
}

}  // namespace

std::vector<TrayMenuItem> tray_menu(const TrayMenuInputs& inputs) {
  std::vector<TrayMenuItem> menu;
  menu.reserve(k_menu.size());
  for (const auto& entry : k_menu)
    menu.push_back(item_of(entry, inputs));
  return menu;
}

std::optional<TrayAction> tray_action_of(std::string_view menu_id) {
  for (const auto& entry : k_menu) {
    // Separators have no id, so an empty id matches no row. "version" does match, but its row
    // holds no action, so the caller gets none either way.
    if (!entry.id.empty() && entry.id == menu_id) return entry.action;
  }
  return std::nullopt;
}

}  // namespace sonalto::tray
