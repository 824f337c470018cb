// The keys and wheel turns a browser answers by itself, and what they do: reload, reload past
// the cache, zoom, and the window keys of desktop programs (quit, close the window).
#pragma once

#include <optional>

#include "platform/window.h"

namespace sonalto::shell {

enum class ViewCommand {
  reload,
  reload_bypassing_cache,
  zoom_in,
  zoom_out,
  zoom_reset,
  quit,
  close_window,
};

// F5 and Ctrl+R reload; Shift+F5, Ctrl+F5 and Ctrl+Shift+R reload past the cache; Ctrl with
// plus (or equals, the same key unshifted), minus and 0, on either row, zoom. Ctrl+Q quits and
// Ctrl+W closes the window as its close button does, as in GNOME and KDE programs.
std::optional<ViewCommand> view_command_of(const platform::KeyChord& key);
// Ctrl with the wheel zooms: up is in.
std::optional<ViewCommand> view_command_of(const platform::WheelTurn& turn);

// The zoom after a zoom command, on the steps browsers use, from 30 % to 300 %. A zoom between
// steps goes to the next step in the command's direction.
double next_zoom(double current, ViewCommand command);

}  // namespace sonalto::shell
