/*
 * Puts the icon on the desktop through the host and turns clicks and menu choices into actions for
 * the owner's callback. The menu is rebuilt whole and handed over again on each update, and a
 * chosen entry comes back as an id that is looked up in the menu's table. Settings are not kept
 * here, so the caller passes them with every update.
 */
#include "tray/tray.h"

namespace sonalto::tray {

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(
    platform::TrayHost& host, Identity identity, const app::PersistedSettings& settings,
    OnAction on_action) {
  // Checked before the host is asked for anything. The identity only views the icon's bytes, so
  // they must outlive this call.
  if (identity.icon_png.empty()) return std::unexpected(std::string("default window icon"));
  std::unique_ptr<Tray> tray(new Tray(std::move(identity), std::move(on_action)));
  platform::TrayIconSpec spec;
  spec.tooltip = tray->identity_.app_name;
  spec.icon_png = tray->identity_.icon_png;
  spec.menu = tray->menu(settings);
  // The icon lives no longer than the tray, so the callbacks may hold it by pointer.
  spec.on_menu = [self = tray.get()](const std::string& id) { self->on_menu(id); };
  spec.on_icon_event = [self = tray.get()](const platform::TrayIconEvent& event) {
    self->on_icon_event(event);
  };
  spec.on_shown_changed = [self = tray.get()](bool shown) {
    // Empty until watch_shown is called, so earlier changes are dropped.
    if (self->on_shown_) self->on_shown_(shown);
  };
  auto icon = host.create_tray_icon(std::move(spec));
  if (!icon) return std::unexpected(icon.error());
  tray->icon_ = std::move(*icon);
  return tray;
}

std::vector<platform::TrayMenuItem> Tray::menu(const app::PersistedSettings& settings) const {
  return tray_menu({identity_.app_name, identity_.version, settings, scrobbling_});
}

void Tray::update_menu(const app::PersistedSettings& settings) {
  icon_->set_menu(menu(settings));
}

void Tray::show_scrobbling(bool on, const app::PersistedSettings& settings) {
  // Remembered so that a later update_menu keeps the right label.
  scrobbling_ = on;
  update_menu(settings);
}

void Tray::show_playing(std::string_view line) {
  icon_->set_tooltip(line.empty() ? std::string_view(identity_.app_name) : line);
}

void Tray::hide() {
  icon_->set_visible(false);
}

void Tray::on_menu(const std::string& id) {
  if (auto action = tray_action_of(id)) on_action_(*action);
}

void Tray::on_icon_event(const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  // A press alone does nothing; the release of button 1 counts as the click.
  bool left_release = event.kind == Kind::click && event.button == 1 && event.released;
  bool left_double = event.kind == Kind::double_click && event.button == 1;
  if (left_release || left_double) on_action_(TrayAction::show);
}

}  // namespace sonalto::tray
