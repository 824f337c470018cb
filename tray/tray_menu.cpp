#include "tray/tray_menu.h"

#include <array>
#include <utility>

namespace sonalto::tray {

using platform::TrayMenuItem;
using Kind = platform::TrayMenuItem::Kind;

std::vector<TrayMenuItem> tray_menu(const TrayMenuInputs& inputs) {
  std::vector<TrayMenuItem> menu;
  auto separator = [&menu] { menu.push_back({Kind::separator, "", "", true, false}); };
  menu.push_back({Kind::item, "show", "Show " + inputs.app_name, true, false});
  if (inputs.hide_item)
    menu.push_back({Kind::item, "hide", "Hide " + inputs.app_name, true, false});
  separator();
  if (inputs.always_on_top_item) {
    menu.push_back(
        {Kind::check, "always-on-top", "Always on Top", true, inputs.settings.always_on_top});
  }
  menu.push_back(
      {Kind::check, "start-minimised", "Start Minimised", true, inputs.settings.start_minimised});
  if (!inputs.extra_entries.empty()) {
    separator();
    for (const auto& entry : inputs.extra_entries) {
      menu.push_back(
          {Kind::item, std::string(k_extra_prefix) + entry.id, entry.label, true, false});
    }
  }
  separator();
  menu.push_back({Kind::item, "check-updates", "Check for Updates", true, false});
  menu.push_back({Kind::item, "version", "Version " + inputs.version, false, false});
  menu.push_back({Kind::item, "quit", "Quit", true, false});
  return menu;
}

std::optional<TrayAction> tray_action_of(std::string_view menu_id) {
  constexpr std::array<std::pair<std::string_view, TrayAction>, 6> k_entries = {{
      {"show", TrayAction::show},
      {"hide", TrayAction::hide},
      {"always-on-top", TrayAction::always_on_top},
      {"start-minimised", TrayAction::start_minimised},
      {"check-updates", TrayAction::check_updates},
      {"quit", TrayAction::quit},
  }};
  constexpr std::array<std::pair<std::string_view, TrayAction>, 2> k_extras = {{
      {"refresh", TrayAction::refresh},
      {"sign-out", TrayAction::sign_out},
  }};
  for (const auto& [id, action] : k_entries) {
    if (menu_id == id) return action;
  }
  if (!menu_id.starts_with(k_extra_prefix)) return std::nullopt;
  menu_id.remove_prefix(k_extra_prefix.size());
  for (const auto& [id, action] : k_extras) {
    if (menu_id == id) return action;
  }
  return std::nullopt;
}

}  // namespace sonalto::tray
