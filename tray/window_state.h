// How the tray base controls the main window: showing and raising it, hiding it to the tray,
// keeping it on top, its opacity, whether it shows at start, and ending the program.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/app.h"

namespace sonalto::tray {

inline constexpr std::string_view k_start_minimised_argument = "--start-minimised";

struct WindowFlags {
  std::atomic<bool> visible{false};
  std::atomic<bool> shown_once{false};
  std::atomic<bool> initial_state{false};
};

std::optional<std::string> find_main_window(const App& app);
void show_main_window(const App& app);
void hide_main_window(const App& app);
// The body of hide_main_window, for callers already on the main thread.
void hide_main_window_now(const App& app);
void set_main_always_on_top(const App& app, bool on);
void apply_opacity(const App& app, double opacity);
bool started_minimised(const App& app);
void apply_initial_window_state(const App& app);

void page_load_rule(const App& app, const platform::PageLoad& load);
// Returns true when the event must not go ahead (a close becomes a hide).
bool window_event_rule(const App& app, const platform::WindowEvent& event);

void quit_application(const App& app);
void run_before_quit_hook(const App& app, bool consume);

// The page-side fallback for opacity: "1" for 1.0, "0.5" for one half.
std::string opacity_script(std::optional<double> page_opacity);

}  // namespace sonalto::tray
