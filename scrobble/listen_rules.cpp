/*
 * Follows the player from state to state and decides when to announce a track and when to count
 * it. Each step first credits the stretch since the previous state to the current play, then
 * counts it if it has reached its threshold, and only after that may drop the play, start another,
 * judge its length and say when to look again. The tracker carries the play and the last state
 * between calls, so states must be handed over in the order they were seen.
 */
#include "scrobble/listen_rules.h"

#include <algorithm>

#include "shell/media/page_media.h"

namespace sonalto::scrobble {
namespace {

using std::chrono::microseconds;

constexpr std::string_view k_no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Adds one stretch and restores the sorted, disjoint order that played() relies on to count
// nothing twice. With [0, 30) and [50, 60) held, adding [20, 55) merges all three into [0, 60).
// Touching parts join as well, so steady playback stays one part however many steps report it. An
// empty or backward stretch is ignored.
void add_heard(Play& play, std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  auto& heard = play.heard;
  heard.emplace_back(from, to);
  std::ranges::sort(heard);
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& part : heard) {
    if (!merged.empty() && part.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, part.second);
    } else {
      merged.push_back(part);
    }
  }
  heard = std::move(merged);
}

std::string joined_artists(const std::vector<std::string>& artists) {
  std::string joined;
  for (const auto& artist : artists) {
    if (artist.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += artist;
  }
  return joined;
}

bool complete(const Play& play);

Play new_play(const platform::PlayerState& state, std::chrono::system_clock::time_point wall_now) {
  Play play;
  const auto& metadata = state.metadata;
  play.track_id = metadata.track_id;
  play.listen.track = metadata.title;
  play.listen.artist = joined_artists(metadata.artists);
  play.listen.album = metadata.album;
  // Dates the play back to where the track began: first seen 12 s in, it is dated 12 s before
  // wall_now.
  auto started = wall_now - microseconds(state.position_us);
  play.listen.listened_at =
      std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
  // Without a title or an artist nothing is sent.
  play.announced = !complete(play);
  return play;
}

bool complete(const Play& play) {
  return !play.listen.track.empty() && !play.listen.artist.empty();
}

// The length may come after the track started (the element loads it): the play is judged by
// the length known now; without one it never counts.
void judge_length(Play& play, const platform::PlayerState& state) {
  auto length = microseconds(state.metadata.length_us.value_or(0));
  play.listen.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
  play.threshold = microseconds(0);
  // A 200 s track needs 100 s and a 600 s one the capped 240 s. One of exactly 30 s keeps
  // threshold 0, which the counting below takes as never.
  if (complete(play) && length > k_shortest_listen) {
    play.threshold = std::min<microseconds>(length / 2, k_listen_cap);
  }
}

bool is_track(const platform::PlayerState& state) {
  return !state.metadata.track_id.empty() && state.metadata.track_id != k_no_track;
}

}  // namespace

microseconds played(const Play& play) {
  std::int64_t total = 0;
  for (const auto& [from, to] : play.heard)
    total += to - from;
  return microseconds(total);
}

ListenStep advance(ListenTracker& tracker, const platform::PlayerState& state,
                   std::chrono::steady_clock::time_point now,
                   std::chrono::system_clock::time_point wall_now) {
  ListenStep step;
  const auto& last = tracker.last;
  auto elapsed = std::chrono::duration_cast<microseconds>(now - tracker.last_at);
  bool same_track = last.metadata.track_id == state.metadata.track_id;
  // Where the last state would have played to by now.
  std::int64_t reached = last.position_us;
  // Time is credited only if the last state was playing the very track this play belongs to. A
  // paused stretch adds nothing, and on the first step there is no play to credit.
  if (tracker.play && last.status == platform::PlaybackStatus::playing &&
      last.metadata.track_id == tracker.play->track_id) {
    reached = shell::media::position_at(last, elapsed);
    // A report a little behind the clock (no seek) is where playback really got to.
    if (same_track && !shell::media::jumped(last, elapsed, state)) {
      // With the last position at 10 s and 20 s expected, a report of 19.6 s gives 19.6 and one of
      // 20.4 s gives 20. After a seek or a track change the new position says nothing of where the
      // old stretch ended, so the expected one stands.
      reached = std::max(last.position_us, std::min(reached, state.position_us));
    }
    add_heard(*tracker.play, last.position_us, reached);
  }
  // The counted flag lets a play hand out its listen once, however many steps follow.
  auto count = [&step](Play& play) {
    if (play.counted || play.threshold <= microseconds(0) || played(play) < play.threshold) return;
    play.counted = true;
    step.listen = play.listen;
  };
  // Counted before the play can be replaced below, so a track that reached its threshold just as
  // the next one began is not lost.
  if (tracker.play) count(*tracker.play);

  // A repeat: back at the start of the same track after playing to its end.
  auto length = state.metadata.length_us.value_or(0);
  auto margin = std::chrono::duration_cast<microseconds>(k_repeat_margin).count();
  // For a 200 s track, playback must have reached 198 s and now stand below 2 s. The old play is
  // then dropped, and the same track can be announced and counted again.
  bool repeat = tracker.play && same_track && length > 0 && reached >= length - margin &&
                state.position_us < margin;
  bool other_track = !tracker.play || tracker.play->track_id != state.metadata.track_id;
  if (other_track || repeat) tracker.play.reset();
  // A track first seen paused gets no play until it starts, so its date is taken from that moment.
  if (!tracker.play && is_track(state) && state.status == platform::PlaybackStatus::playing) {
    tracker.play = new_play(state, wall_now);
  }
  // Judged on each step until the play counts, because the length may arrive late; afterwards the
  // play keeps the duration it was counted with.
  if (tracker.play && !tracker.play->counted) judge_length(*tracker.play, state);
  if (tracker.play && !tracker.play->announced &&
      state.status == platform::PlaybackStatus::playing) {
    tracker.play->announced = true;
    step.playing_now = tracker.play->listen;
  }
  if (tracker.play && state.status == platform::PlaybackStatus::playing) {
    auto& play = *tracker.play;
    if (!play.counted && play.threshold > microseconds(0)) {
      auto left = play.threshold - played(play);
      double rate = state.rate > 0 ? state.rate : 1.0;
      // Played time is in track time, so at rate 2 a remaining 60 s is due in 30 s; a rate of 0 or
      // less is taken as 1. The floor of 1 ms covers a threshold already passed when the length
      // became known: the next step then counts it.
      step.due_in = std::max(
          microseconds(1000),
          microseconds(static_cast<std::int64_t>(static_cast<double>(left.count()) / rate)));
    }
  }
  // Stored last, since `last` above is a reference to this same field and would otherwise show the
  // new state.
  tracker.last = state;
  tracker.last_at = now;
  return step;
}

}  // namespace sonalto::scrobble
