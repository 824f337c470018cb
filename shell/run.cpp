/*
 * Wires the tray base, the main window and the cookie handling into one App and hands control to
 * the platform's event loop. run() fills the hooks, and start_up runs from the setup hook. The
 * parts find each other through state registered on the App: start_up puts the home and configured
 * start pages there, and on_tray_action looks them up by type. Cookies are persisted on two ways
 * out, the tray's before-quit hook and the thread that on_exit_requested starts.
 */
#include "shell/run.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <system_error>

#include "app/service.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/cookies/capture.h"
#include "shell/cookies/restore.h"
#include "shell/home_url.h"
#include "shell/main_window.h"
#include "shell/region_host.h"
#include "tray/builder_hook.h"
#include "tray/state.h"
#include "tray/tray.h"
#include "tray/window_state.h"

namespace sonalto::shell {
namespace {

// Held as an app singleton, so the first exit request can be told from later ones.
struct ExitHandling {
  std::atomic<bool> intercepted{false};
};

tray::TrayBaseOptions tray_options(const ShellConfig& config) {
  tray::TrayBaseOptions options;
  options.app_name = config.display_name;
  options.defaults.emplace_back("opacity", json::Value(1.0));
  options.extra_entries = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
  options.hide_item = false;
  options.always_on_top_item = false;
  return options;
}

std::filesystem::path webview_directory(const App& app) {
  auto data_dir = app.platform().app_data_dir();
  // Without a data directory the webview's files go below the current directory. Mode 0700 keeps
  // them to the owner.
  auto directory = (data_dir ? *data_dir : std::filesystem::path(".")) / "webview";
  // The webview reports its own failure to store anything; nothing to add here.
  (void)files::create_directories(directory, 0700);
  return directory;
}

// Every start ends fully opaque, whatever an earlier run left behind.
void reset_opacity(const App& app) {
  if (auto state = app.state<tray::TrayBaseState>()) {
    state->change_settings([&](tray::PersistedSettings& settings) {
      // Settings that are already opaque skip the save, so a normal start does not write the file
      // here.
      if (std::fabs(settings.opacity - 1.0) > DBL_EPSILON) {
        settings.opacity = 1.0;
        (void)tray::save_settings(state->settings_path, settings);  // the next save retries
      }
    });
  }
  tray::apply_opacity(app, 1.0);
}

}  // namespace

// The order matters: the tray state comes first because the opacity reset and the before-quit hook
// look it up, and the window exists before its style is applied and cookies are restored into it.
// A failure of the tray state, window or tray ends the start with that error.
platform::Result start_up(App& app, const ShellConfig& config) {
  if (auto created = tray::create_tray_base_state(app, tray_options(config)); !created) {
    return created;
  }
  app.manage(std::make_shared<ConfiguredStartUrl>(configured_start_url(config.start_url)));
  auto start_url = choose_start_url(app, config.start_url);
  auto home = std::make_shared<HomeUrl>(start_url);
  auto directory = webview_directory(app);
  if (auto built = create_main_window(app, config.display_name, home, directory); !built) {
    return built;
  }
  if (auto tray = tray::create_tray(app, config.display_name); !tray) return tray;
  tray::apply_initial_window_state(app);
  reset_opacity(app);
  apply_frameless_style(app);
  if (auto state = app.state<tray::TrayBaseState>()) {
    state->set_before_quit([](const App& quitting) { cookies::persist_main_webview(quitting); });
  }
  app.manage(home);
  // The stored sign-in goes back first; the restore then makes the service's first page load.
  cookies::start_cookie_restore(app, std::string(k_main_label), start_url);
  app.listen("tray:action", on_tray_action);
  return {};
}

void on_tray_action(const App& app, const json::Value& payload) {
  std::string action;
  // A payload that is not a string leaves the action empty, which matches neither branch.
  if (const std::string* text = json::as_string(payload)) action = *text;
  auto home = app.state<HomeUrl>();
  if (!home) return;
  if (action == "sign-out") {
    // Signing out forgets the region too: home goes back to the configured start page.
    auto configured = app.state<ConfiguredStartUrl>();
    cookies::start_sign_out(app, configured ? configured->url : home->get());
  } else if (action == "refresh" && app.platform().has_window(k_main_label)) {
    (void)app.platform().navigate(k_main_label, home->get().serialize());
  }
}

bool on_exit_requested(const App& app) {
  auto handling = app.singleton<ExitHandling>();
  // A quit already under way passes straight through, without touching `intercepted`. Otherwise
  // the exchange returns false to the first request, which is held off, and true to the next,
  // which goes through.
  if (tray::quit_flag_set(app) || handling->intercepted.exchange(true)) return false;
  auto spawned = app.platform().spawn("exit-persist", [app] {
    // Set before exit(0), so that an exit request arriving from then on is let through.
    if (auto flag = app.state<tray::QuitFlag>()) flag->value = true;
    cookies::persist_main_webview(app);
    app.platform().exit(0);
  });
  // Without the thread the exit stays cancelled; the next request goes through.
  (void)spawned;
  return true;
}

int run(std::shared_ptr<platform::Platform> platform, ShellConfig config, app::AppContext context) {
  App app(std::move(platform));
  app.manage(std::make_shared<app::AppContext>(std::move(context)));
  platform::RunHooks hooks;
  tray::register_tray_base_plugins(hooks, app);
  // The hooks capture the App and the config by value, so they do not depend on the locals of this
  // function.
  hooks.setup = [app, config]() mutable { return start_up(app, config); };
  hooks.on_window_event = [app](const platform::WindowEvent& event) {
    return tray::window_event_rule(app, event);
  };
  hooks.on_exit_requested = [app] { return on_exit_requested(app); };
  return app.platform().run(std::move(hooks));
}

}  // namespace sonalto::shell
