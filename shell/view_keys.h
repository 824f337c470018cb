// The keys and wheel turns a browser answers by itself, and what they do to the page: reload,
// reload past the cache, and zoom.
#pragma once

#include <optional>

#include "platform/window.h"

namespace sonalto::shell {

enum class ViewCommand { reload, reload_bypassing_cache, zoom_in, zoom_out, zoom_reset };

// F5 and Ctrl+R reload; Shift+F5, Ctrl+F5 and Ctrl+Shift+R reload past the cache; Ctrl with
// plus (or equals, the same key unshifted), minus and 0, on either row, zoom.
std::optional<ViewCommand> view_command_of(const platform::KeyChord& key);
// Ctrl with the wheel zooms: up is in.
std::optional<ViewCommand> view_command_of(const platform::WheelTurn& turn);

// The zoom after a zoom command, on the steps browsers use, from 30 % to 300 %. A zoom between
// steps goes to the next step in the command's direction.
double next_zoom(double current, ViewCommand command);

}  // namespace sonalto::shell
