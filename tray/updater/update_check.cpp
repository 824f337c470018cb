/*
 * Carries an update check from configuration to restart: it gathers endpoints, keys and the
 * current version, asks for a newer release, and in release builds installs it and restarts. Both
 * entry points start a thread that runs the same check; the `interactive` flag decides whether the
 * user sees message boxes or just log lines and "updater:status" events. The quit flag shared with
 * the tray is raised before the before-quit hook and the install, and lowered again if the program
 * has to keep running.
 */
#include "tray/updater/update_check.h"

#include "app/context.h"
#include "app/service.h"
#include "platform/process.h"
#include "tray/state.h"
#include "tray/updater/install.h"
#include "tray/updater/manifest.h"
#include "tray/updater/version.h"
#include "tray/window_state.h"

namespace sonalto::updater {
namespace {

using namespace std::chrono_literals;

// Off in development builds: a found release is only reported there.
#ifdef SONALTO_RELEASE_BUILD
constexpr bool k_release_build = true;
#else
constexpr bool k_release_build = false;
#endif

constexpr std::chrono::seconds k_manifest_timeout{30};

// Own copies of what one check needs. `current` is the parsed form used for comparing,
// `current_text` the configured spelling shown to the user.
struct Updater {
  std::vector<std::string> endpoints;
  std::vector<std::string> keys;
  Version current;
  std::string current_text;
};

// Stops at the first problem, in the order configuration, endpoints, keys, version. The error text
// ends up in the user's message box, so it must be readable there.
std::expected<Updater, std::string> open_updater(const App& app) {
  auto context = app.state<app::AppContext>();
  if (!context) return std::unexpected(std::string("no application configuration"));
  if (auto valid = validate_endpoints(context->updater.endpoints); !valid) {
    return std::unexpected(valid.error());
  }
  auto keys = build_platform_keys();
  if (!keys) return std::unexpected(keys.error());
  auto current = parse_version(context->version);
  if (!current) return std::unexpected(current.error());
  return Updater{context->updater.endpoints, std::move(*keys), *current, context->version};
}

// Needs no configuration to succeed: run_update_check builds its box titles from this name even
// when open_updater fails for want of an application context.
std::string display_name(const App& app) {
  if (auto state = app.state<tray::TrayBaseState>()) return state->app_name;
  if (auto context = app.state<app::AppContext>()) return context->product_name;
  return std::string(service::k_display_name);
}

// Only a failed request is an error here. A reply with any HTTP status, 404 included, is handed
// back as a response for `check` to judge.
std::expected<HttpResponse, std::string> fetch_manifest(const App& app, const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.accept = "application/json";
  request.user_agent = "sonalto-updater/" + std::string(service::k_version);
  request.max_bytes = kMaxManifestBytes + 1;  // one byte more shows the limit was passed
  request.timeout = k_manifest_timeout;
  auto response = app.platform().http_get(request);
  if (!response) return std::unexpected(response.error());
  return HttpResponse{response->status, std::move(response->body)};
}

void tell(const App& app, bool interactive, const std::string& title, const std::string& message) {
  // A box that cannot be shown changes nothing about the outcome.
  if (interactive) (void)app.platform().show_message(title, message);
}

}  // namespace

void emit_update_status(const App& app, std::string_view status,
                        std::optional<std::string_view> detail) {
  // Both keys are present in every payload; a missing detail is sent as null, as for "checking".
  json::Value payload = json::Value::object();
  payload["status"] = status;
  payload["detail"] = detail ? json::Value(*detail) : json::Value(nullptr);
  app.emit("updater:status", payload);
}

// Blocks during network requests and the install, so both callers in this code give it a thread of
// its own.
void run_update_check(const App& app, bool interactive) {
  auto name = display_name(app);
  auto updater = open_updater(app);
  if (!updater) {
    log_line("[updater] unavailable: " + updater.error());
    tell(app, interactive, name + " — Check for Updates",
         "Could not check for updates.\n\n" + updater.error());
    emit_update_status(app, "error", updater.error());
    return;
  }
  if (interactive) emit_update_status(app, "checking", std::nullopt);
  auto found = check(
      updater->endpoints, [&app](const std::string& url) { return fetch_manifest(app, url); },
      updater->current, updater->keys);
  if (!found) {
    log_line("[updater] check failed: " + found.error());
    tell(app, interactive, name + " — Check for Updates",
         "Could not check for updates.\n\n" + found.error());
    emit_update_status(app, "error", found.error());
    return;
  }
  // Two layers: the outer one held a failed check, handled above, and an empty inner one means
  // there is nothing newer.
  if (!*found) {
    tell(app, interactive, name + " — Up to Date",
         "You're running the latest version (" + updater->current_text + ").");
    emit_update_status(app, "uptodate", updater->current_text);
    return;
  }
  const Release& release = **found;
  log_line("[updater] found " + updater->current_text + " -> " + release.version +
           ", downloading…");
  std::string available =
      "Version " + release.version + " is available (you have " + updater->current_text + ").\n\n";
  if (!k_release_build) {
    tell(app, interactive, name + " — Update Available",
         available + "Install a release build to apply updates.");
    emit_update_status(app, "available", release.version);
    return;
  }
  if (interactive) {
    tell(app, true, name + " — Update Available", available + "Downloading and installing…");
  } else {
    emit_update_status(app, "available", release.version);
  }

  // With the flag up, a close request during the restart ends the window instead of hiding it. The
  // hook is asked for with `consume` false, unlike in quit_application, because a failed install
  // leaves the program running.
  auto quit = app.state<tray::QuitFlag>();
  if (quit) quit->value = true;
  tray::run_before_quit_hook(app, false);
  auto installed = install_release(app, release);
  if (installed) {
    auto restarted = app.platform().restart();
    if (restarted) return;  // a platform that restarts in place comes back here
    installed = std::unexpected(restarted.error());
  }
  // Reached when either the install or the restart failed, with the error in `installed` in both
  // cases. Closing the window must hide it to the tray again.
  if (quit) quit->value = false;
  log_line("[updater] install failed: " + installed.error());
  tell(app, interactive, name + " — Update Failed",
       "Could not install the update.\n\n" + installed.error());
  emit_update_status(app, "error", installed.error());
}

// The first check runs at once. The 24 hours are counted from the end of one check to the start of
// the next, and the loop has no exit of its own.
void start_periodic_update_checks(const App& app) {
  // Without the thread there are no periodic checks; the tray can still ask for one.
  (void)app.platform().spawn("updater", [app] {
    while (true) {
      run_update_check(app, false);
      app.platform().sleep_for(k_check_interval);
    }
  });
}

void check_updates_interactive(const App& app) {
  (void)app.platform().spawn("update-check", [app] { run_update_check(app, true); });
}

}  // namespace sonalto::updater
