// What is playing, told in the window's title and in a notification of each new track.
#include "shell/media/now_playing.h"

#include <gtest/gtest.h>

namespace sonalto::shell::media {
namespace {

using platform::PlaybackStatus;
using platform::PlayerState;

// The track id is what tells one track from another in these tests; the title and artists are what
// the line shows.
PlayerState playing(std::string id, std::string title, std::vector<std::string> artists = {},
                    PlaybackStatus status = PlaybackStatus::playing) {
  PlayerState state;
  state.status = status;
  state.metadata.track_id = std::move(id);
  state.metadata.title = std::move(title);
  state.metadata.artists = std::move(artists);
  return state;
}

// The line is empty unless something is playing and has a title. The dash belongs to the artist:
// with no artist, or with one whose name is empty, the title stands alone and no dash is left
// hanging.
TEST(NowPlaying, TitleAndArtistWhilePlayingAndNothingOtherwise) {
  EXPECT_EQ(now_playing_line(playing("/t/1", "Blue in Green", {"Miles Davis"})),
            "Blue in Green \u2013 Miles Davis");
  EXPECT_EQ(now_playing_line(playing("/t/1", "Blue in Green")), "Blue in Green");
  EXPECT_EQ(now_playing_line(playing("/t/1", "Blue in Green", {""})), "Blue in Green");
  EXPECT_EQ(now_playing_line(playing("/t/1", "Blue", {"Miles"}, PlaybackStatus::paused)), "");
  EXPECT_EQ(now_playing_line(playing("/t/1", "", {"Miles"})), "");
  EXPECT_EQ(now_playing_line(PlayerState{}), "");
}

TEST(NowPlaying, ANewTrackIsToldOnlyWhileTheWindowIsOutOfView) {
  auto first = playing("/t/1", "One", {"A"});
  auto second = playing("/t/2", "Two", {"A"});
  // Shares its id with first, so going from this state to first changes the status but not the
  // track.
  auto first_paused = playing("/t/1", "One", {"A"}, PlaybackStatus::paused);
  struct Case {
    const char* what;
    PlayerState before, after;
    bool in_view, enabled, told;
  } cases[] = {
      {"the next track, window hidden", first, second, false, true, true},
      {"the first track, window hidden", PlayerState{}, first, false, true, true},
      {"the next track, window in view", first, second, true, true, false},
      {"turned off", first, second, false, false, false},
      {"the same track moving on", first, first, false, true, false},
      {"the same track again after a pause", first_paused, first, false, true, false},
      {"paused", first, first_paused, false, true, false},
  };
  // Four things must hold together: the new state is playing, its track differs from the one
  // before, the window is out of view and the setting is on. Comparing tracks instead of statuses
  // is what keeps a resumed track quiet.
  for (const auto& c : cases) {
    EXPECT_EQ(tells_new_track(c.before, c.after, c.in_view, c.enabled), c.told) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::shell::media
