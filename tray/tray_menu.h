// The tray icon's menu, built afresh from the settings whenever they change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tray/settings.h"
#include "tray/state.h"

namespace sonalto::tray {

inline constexpr std::string_view k_tray_id = "main-tray";
inline constexpr std::string_view k_extra_prefix = "extra:";

struct TrayMenuInputs {
  std::string app_name;
  std::string version;
  bool hide_item = true;
  bool always_on_top_item = true;
  std::vector<ExtraEntry> extra_entries;
  PersistedSettings settings;
};

std::vector<platform::TrayMenuItem> tray_menu(const TrayMenuInputs& inputs);

// The "tray:action" payload for an extra entry's id: every leading "extra:" goes.
std::string tray_action_of(std::string_view menu_id);

}  // namespace sonalto::tray
