/*
 * Carries out window operations by looking up the main window's label afresh each time and sending
 * commands to the platform, with showing and hiding moved to the main thread where possible. The
 * shared WindowFlags record what has happened: startup and page loads both may show the window,
 * and `shown_once` keeps them from bringing it back after the user hid it. Quitting sets the quit
 * flag first, then runs the before-quit hook on a worker thread, then shuts down on the main
 * thread.
 */
#include "tray/window_state.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>

#include "platform/process.h"
#include "tray/state.h"
#include "tray/tray_menu.h"

namespace sonalto::tray {
namespace {

using namespace std::chrono_literals;
using platform::WindowCommand;

// Six lookups with a pause before each but the first: at most 5 × 10 ms = 50 ms of waiting, which
// blocks the main thread when show_now runs there.
constexpr int k_find_attempts = 6;
constexpr auto k_find_retry = 10ms;
// The longest a hook can hold up quitting or an update; after that the caller goes on while the
// hook's thread may still be running.
constexpr auto k_before_quit_limit = 5s;

std::string main_label(const App& app) {
  auto state = app.state<TrayBaseState>();
  return state ? state->main_label : std::string(k_default_main_label);
}

bool stored_start_minimised(const App& app) {
  auto state = app.state<TrayBaseState>();
  return state && state->settings().start_minimised;
}

// The whole argument must match; "--start-minimised=1" does not count.
bool has_start_minimised_argument(const App& app) {
  auto args = app.platform().args();
  return std::find(args.begin(), args.end(), k_start_minimised_argument) != args.end();
}

// Runs a window operation on the main thread, or here when the loop cannot take it.
template <class Body>
void on_main_thread(const App& app, Body body) {
  // `body` is passed as an lvalue, so it is still intact for the direct call when the loop refuses
  // it.
  if (!app.platform().run_on_main(body)) body();
}

// std::to_chars ignores the locale, so the decimal sign is a point, as CSS needs, and writes the
// shortest exact form: 0.5 gives "0.5" and 1.0 gives "1". That form of a double fits well within
// 32 bytes.
std::string format_opacity(double opacity) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, opacity).ptr;
  return std::string(buffer, end);
}

void show_now(const App& app) {
  auto& platform = app.platform();
  std::optional<std::string> label;
  for (int attempt = 0; attempt < k_find_attempts; ++attempt) {
    if (attempt > 0) platform.sleep_for(k_find_retry);
    label = find_main_window(app);
    if (label) break;
  }
  if (!label) return;
  auto state = app.state<TrayBaseState>();
  auto settings = state ? state->settings() : PersistedSettings{};
  // Each step stands on its own: a failure of one must not keep the window hidden.
  (void)platform.window_command(*label, WindowCommand::unminimize);
  (void)platform.window_command(*label, WindowCommand::show);
  (void)platform.window_command(*label, WindowCommand::present);
  // Raise above everything once, then drop the topmost state unless the user wants it kept.
  if (!settings.always_on_top) (void)platform.set_always_on_top(*label, true);
  (void)platform.window_command(*label, WindowCommand::focus);
  if (!settings.always_on_top) {
    (void)platform.set_always_on_top(*label, false);
    (void)platform.set_always_on_top(*label, false);
  }
  (void)platform.set_native_opacity(*label, std::clamp(settings.opacity, 0.0, 1.0));
  // Set once a window was found, even if a command above failed. Nothing in this code clears
  // `shown_once` again.
  auto flags = app.singleton<WindowFlags>();
  flags->visible = true;
  flags->shown_once = true;
}

void shutdown(const App& app) {
  if (auto label = find_main_window(app)) {
    (void)app.platform().window_command(*label, WindowCommand::destroy);
  }
  (void)app.platform().set_tray_visible(k_tray_id, false);
  app.platform().exit(0);
}

}  // namespace

// Falls back to the first window when none has the configured label, and is empty only when there
// are no windows. The event rules below are stricter and compare with the configured label itself.
std::optional<std::string> find_main_window(const App& app) {
  auto labels = app.platform().window_labels();
  auto wanted = main_label(app);
  if (std::find(labels.begin(), labels.end(), wanted) != labels.end()) return wanted;
  if (!labels.empty()) return labels.front();
  return std::nullopt;
}

void show_main_window(const App& app) {
  on_main_thread(app, [app] { show_now(app); });
}

void hide_main_window_now(const App& app) {
  auto label = find_main_window(app);
  if (!label) return;
  (void)app.platform().window_command(*label, WindowCommand::hide);
  // `shown_once` stays set, so a later page load does not undo the hide.
  app.singleton<WindowFlags>()->visible = false;
}

void hide_main_window(const App& app) {
  on_main_thread(app, [app] { hide_main_window_now(app); });
}

void set_main_always_on_top(const App& app, bool on) {
  if (auto label = find_main_window(app)) (void)app.platform().set_always_on_top(*label, on);
}

std::string opacity_script(std::optional<double> page_opacity) {
  std::string value = page_opacity ? format_opacity(*page_opacity) : "";
  return "document.documentElement.style.opacity = '" + value + "';";
}

void apply_opacity(const App& app, double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  auto label = find_main_window(app);
  // False both when there is no window and when the platform refuses. Only a refusal sends the
  // page a number, so the two opacities are not multiplied.
  bool native = label && app.platform().set_native_opacity(*label, opacity).has_value();
  // Where the window cannot be translucent, the page fades instead.
  if (label) {
    (void)app.platform().evaluate_script(
        *label, opacity_script(native ? std::nullopt : std::optional(opacity)));
  }
}

bool started_minimised(const App& app) {
  return has_start_minimised_argument(app) || stored_start_minimised(app);
}

void apply_initial_window_state(const App& app) {
  auto state = app.state<TrayBaseState>();
  auto settings = state ? state->settings() : PersistedSettings{};
  if (auto label = find_main_window(app)) {
    (void)app.platform().set_always_on_top(*label, settings.always_on_top);
  }
  apply_opacity(app, settings.opacity);

  auto flags = app.singleton<WindowFlags>();
  // exchange returns the old value, so just the first call goes on to show the window; later calls
  // have only reapplied the topmost state and opacity.
  if (flags->initial_state.exchange(true)) return;
  if (has_start_minimised_argument(app) || settings.start_minimised) return;
  if (state && !state->show_on_load) return;

  show_main_window(app);
  // The window manager may not have taken the first show; try again a few times while nothing
  // has shown the window yet.
  auto spawned = app.platform().spawn("", [app, flags] {
    auto& platform = app.platform();
    auto shown = [&] { return flags->visible.load() || flags->shown_once.load(); };
    // With the show above, the attempts fall at about 0, 150, 550 and 1750 ms. The start-minimised
    // setting is read again before each retry, so a change made meanwhile counts.
    platform.sleep_for(150ms);
    if (shown() || has_start_minimised_argument(app) || stored_start_minimised(app)) return;
    show_main_window(app);
    platform.sleep_for(400ms);
    auto still_hidden = [&] { return !shown() && !started_minimised(app); };
    if (!still_hidden()) return;
    show_main_window(app);
    platform.sleep_for(1200ms);
    if (still_hidden()) show_main_window(app);
  });
  if (!spawned) fault("failed to spawn thread");
}

// Covers a page that finishes loading before anything has shown the window. A reload after the
// first show changes nothing.
void page_load_rule(const App& app, const platform::PageLoad& load) {
  if (load.event != platform::LoadEvent::finished || load.label != main_label(app)) return;
  if (started_minimised(app)) return;
  auto state = app.state<TrayBaseState>();
  if (state && !state->show_on_load) return;
  if (app.singleton<WindowFlags>()->shown_once) return;
  show_main_window(app);
}

bool window_event_rule(const App& app, const platform::WindowEvent& event) {
  if (event.label != main_label(app)) return false;
  switch (event.kind) {
    case platform::WindowEventKind::close_requested:
      // Once quitting has begun the close must go through; hiding the window instead would keep it
      // alive.
      if (quit_flag_set(app)) return false;
      on_main_thread(app, [app] { hide_main_window_now(app); });
      return true;
    case platform::WindowEventKind::focus_changed:
      // From the first focus event on, `visible` follows the focus, so a window behind another
      // counts as not visible. The startup retries therefore look at `shown_once` as well.
      app.singleton<WindowFlags>()->visible = event.focused;
      return false;
  }
  return false;
}

void run_before_quit_hook(const App& app, bool consume) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  auto hook = state->before_quit(consume);
  if (!hook) return;
  // Shared with the hook's thread because that thread may signal after the wait has timed out and
  // this function has returned.
  auto done = std::make_shared<platform::Completion>();
  auto spawned = app.platform().spawn("before-quit", [app, hook, done] {
    (*hook)(app);
    done->signal();
  });
  // Without the thread there is nothing to wait for; quitting goes on.
  if (spawned) app.platform().wait_for(*done, k_before_quit_limit);
}

// The flag goes up before the thread starts, so a close arriving meanwhile is not turned into a
// hide. The hook may take up to five seconds, which would freeze the caller if it were awaited
// here.
void quit_application(const App& app) {
  if (auto flag = app.state<QuitFlag>()) flag->value = true;
  // Without the thread the program keeps running; the set flag lets the next close end it.
  (void)app.platform().spawn("quit", [app] {
    run_before_quit_hook(app, true);
    if (!app.platform().run_on_main([app] { shutdown(app); })) shutdown(app);
  });
}

}  // namespace sonalto::tray
