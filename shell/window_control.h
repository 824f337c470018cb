// How the main window is shown, raised, hidden to the tray and kept on top, and whether it
// shows at start.
#pragma once

#include <optional>
#include <string>

#include "app/settings_store.h"
#include "platform/autostart.h"
#include "platform/window.h"

namespace sonalto::shell {

inline constexpr std::string_view k_start_minimised_argument =
    autostart::k_start_minimised_argument;

class WindowControl {
 public:
  WindowControl(platform::Window& window, const app::SettingsStore& settings,
                bool start_minimised_argument)
      : window_(window), settings_(settings), start_minimised_argument_(start_minimised_argument) {}

  // Brings the window to the front, unminimised.
  void show();
  // Into the tray where a tray shows our icon; else minimised, since a window hidden with no
  // icon to bring it back by would be lost.
  void hide();
  // Off screen with the tray showing its icon, rather than minimised.
  bool hidden_in_tray() const { return withdrawn_; }
  // A tray on the desktop started or stopped showing our icon. A window hidden in the tray (or
  // never shown, started minimised) comes back minimised when there is none.
  void on_tray_shown(bool shown);
  void set_always_on_top(bool on);
  // Translucency of the window, or of the page where the screen cannot blend windows.
  void apply_opacity(double opacity);
  // Hidden at start: by the argument, which the entry that starts it at login passes. The
  // stored setting is for starts at login only: a start from the menu shows the window.
  bool started_minimised() const;
  // Keeps on top and opacity as stored, and shows the window unless it starts minimised.
  void apply_initial_state();

  // The main frame finished loading a page.
  void on_page_finished();

 private:
  platform::Window& window_;
  const app::SettingsStore& settings_;
  const bool start_minimised_argument_;
  bool shown_once_ = false;
  // Until a tray says it shows the icon there is none to hide into.
  bool tray_shown_ = false;
  // Neither on screen nor minimised: the window starts so, and goes so into the tray.
  bool withdrawn_ = true;
  bool initial_state_applied_ = false;
};

// The page-side fallback for opacity: "1" for 1.0, "0.5" for one half.
std::string opacity_script(std::optional<double> page_opacity);

}  // namespace sonalto::shell
