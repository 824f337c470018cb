#include "tray/tray.h"

#include "app/context.h"
#include "platform/process.h"
#include "tray/launch_at_login.h"
#include "tray/state.h"
#include "tray/tray_menu.h"
#include "tray/updater/update_check.h"
#include "tray/window_state.h"

namespace sonalto::tray {
namespace {

std::vector<platform::TrayMenuItem> current_menu(const App& app) {
  auto state = app.state<TrayBaseState>();
  if (!state) fault("the tray needs its state before it is built");
  auto context = app.state<app::AppContext>();
  return tray_menu({state->app_name, context ? context->version : std::string(), state->hide_item,
                    state->always_on_top_item, state->extra_entries(), state->settings()});
}

// Flips one stored switch, applies it, tells the listeners and rebuilds the menu.
template <class Flip, class Apply>
void toggle(const App& app, Flip flip, Apply apply) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  bool value = state->change_settings([&](PersistedSettings& settings) {
    bool& field = flip(settings);
    field = !field;
    // A failed save keeps the change in memory; the file catches up with the next save.
    (void)save_settings(state->settings_path, settings);
    return field;
  });
  apply(value);
  // Listeners run without the settings lock, so one may read the settings itself.
  app.emit("settings:changed", settings_to_json(state->settings()));
  // The old menu stays when a new one cannot be set; its check mark catches up next time.
  (void)rebuild_tray_menu(app);
}

}  // namespace

platform::Result create_tray(const App& app, std::optional<std::string> tooltip) {
  auto state = app.state<TrayBaseState>();
  if (!state) fault("the tray needs its state before it is built");
  auto context = app.state<app::AppContext>();
  if (!context || context->default_window_icon.empty()) {
    return std::unexpected(std::string("default window icon"));
  }
  platform::TrayIconSpec spec;
  spec.id = std::string(k_tray_id);
  spec.tooltip = tooltip.value_or(state->app_name);
  spec.icon_png = context->default_window_icon;
  spec.menu = current_menu(app);
  spec.on_menu = [app](const std::string& id) { on_tray_menu(app, id); };
  spec.on_icon_event = [app](const platform::TrayIconEvent& event) {
    on_tray_icon_event(app, event);
  };
  if (auto created = app.platform().create_tray_icon(std::move(spec)); !created) return created;
  updater::start_periodic_update_checks(app);
  return {};
}

platform::Result rebuild_tray_menu(const App& app) {
  return app.platform().set_tray_menu(k_tray_id, current_menu(app));
}

void on_tray_menu(const App& app, const std::string& id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "hide") {
    hide_main_window(app);
  } else if (id == "quit") {
    quit_application(app);
  } else if (id == "always-on-top") {
    toggle(
        app, [](PersistedSettings& s) -> bool& { return s.always_on_top; },
        [&](bool on) { set_main_always_on_top(app, on); });
  } else if (id == "start-minimised") {
    toggle(
        app, [](PersistedSettings& s) -> bool& { return s.start_minimised; },
        [&](bool on) {
          sync_login_item(app);
          if (!on) show_main_window(app);
        });
  } else if (id == "check-updates") {
    updater::check_updates_interactive(app);
    app.emit("tray:check-updates", json::Value(nullptr));
  } else if (id.starts_with(k_extra_prefix)) {
    app.emit("tray:action", json::Value(tray_action_of(id)));
  }
}

void on_tray_icon_event(const App& app, const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  bool left_release = event.kind == Kind::click && event.button == 1 && event.released;
  bool left_double = event.kind == Kind::double_click && event.button == 1;
  if (left_release || left_double) show_main_window(app);
}

}  // namespace sonalto::tray
