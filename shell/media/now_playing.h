// What is playing, told beyond the media controls: the window's title and a notification when
// a new track starts while the user is not looking at the window.
#pragma once

#include <string>

#include "platform/media.h"

namespace sonalto::shell::media {

// "Title – Artist", or the title alone; empty while nothing plays.
std::string now_playing_line(const platform::PlayerState& state);

// Another track than before (or the first) plays while the window is not in view, and the user
// has not turned these notifications off. A track playing on after a pause is no news.
bool tells_new_track(const platform::PlayerState& before, const platform::PlayerState& after,
                     bool window_in_view, bool enabled);

}  // namespace sonalto::shell::media
