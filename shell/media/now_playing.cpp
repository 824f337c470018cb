/*
 * Words the playing track as one line and decides whether a change of state is worth a
 * notification.
 */
#include "shell/media/now_playing.h"

namespace sonalto::shell::media {

std::string now_playing_line(const platform::PlayerState& state) {
  if (state.status != platform::PlaybackStatus::playing || state.metadata.title.empty()) return {};
  std::string line = state.metadata.title;
  if (!state.metadata.artists.empty() && !state.metadata.artists.front().empty()) {
    line += " \u2013 " + state.metadata.artists.front();
  }
  return line;
}

bool tells_new_track(const platform::PlayerState& before, const platform::PlayerState& after,
                     bool window_in_view, bool enabled) {
  // An empty line stands for both cases with nothing to tell: not playing, or playing without a
  // title.
  if (!enabled || window_in_view || now_playing_line(after).empty()) return false;
  return before.metadata.track_id != after.metadata.track_id;
}

}  // namespace sonalto::shell::media
