// The tray icon: its menu, built afresh from the settings, and what a click on it asks for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "platform/tray_icon.h"
#include "tray/tray_menu.h"

namespace sonalto::tray {

class Tray {
 public:
  struct Identity {
    std::string app_name;
    std::string version;
    std::string_view icon_png;
  };
  using OnAction = std::function<void(TrayAction)>;

  // Shows the icon. A click on it asks for `show`, as the menu's first entry does.
  static std::expected<std::unique_ptr<Tray>, std::string> create(
      platform::TrayHost& host, Identity identity, const app::PersistedSettings& settings,
      OnAction on_action);

  // The menu's check marks follow the settings.
  void update_menu(const app::PersistedSettings& settings);
  // The scrobbling entry says whether it is on.
  void show_scrobbling(bool on, const app::PersistedSettings& settings);
  // The tooltip says what plays ("Title – Artist"), or the program's name while nothing does.
  void show_playing(std::string_view line);
  void hide();
  // Told whenever a tray on the desktop starts or stops showing the icon.
  void watch_shown(std::function<void(bool shown)> on_shown) { on_shown_ = std::move(on_shown); }

 private:
  Tray(Identity identity, OnAction on_action)
      : identity_(std::move(identity)), on_action_(std::move(on_action)) {}
  std::vector<platform::TrayMenuItem> menu(const app::PersistedSettings& settings) const;
  void on_icon_event(const platform::TrayIconEvent& event);
  void on_menu(const std::string& id);

  Identity identity_;
  OnAction on_action_;
  std::function<void(bool shown)> on_shown_;
  std::unique_ptr<platform::TrayIcon> icon_;
  bool scrobbling_ = false;
};

}  // namespace sonalto::tray
