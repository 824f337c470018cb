// The tray icon's menu, built afresh from the settings whenever they change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/tray_icon.h"

namespace sonalto::tray {

// What the user asked for in the menu.
enum class TrayAction {
  show,
  start_minimised,
  track_notifications,
  refresh,
  sign_out,
  check_updates,
  scrobble,
  quit,
};

struct TrayMenuInputs {
  std::string app_name;
  std::string version;
  app::PersistedSettings settings;
  bool scrobbling = false;
};

std::vector<platform::TrayMenuItem> tray_menu(const TrayMenuInputs& inputs);

// The action of a menu entry's id; none for an entry that does nothing (the version) or an id
// the menu never had.
std::optional<TrayAction> tray_action_of(std::string_view menu_id);

}  // namespace sonalto::tray
