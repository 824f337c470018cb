// When a track playing becomes a listen: plain rules over the media controls' state, taken on
// the loop's monotonic clock. A play is announced when it starts; it counts once it has really
// been played (the union of the parts heard, so a seek forward adds nothing and a seek back
// does not count twice) for half its length or 4 minutes, whichever is less, and only for a
// track longer than 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/media.h"
#include "scrobble/listen.h"

namespace sonalto::scrobble {

inline constexpr std::chrono::seconds k_shortest_listen{30};
inline constexpr std::chrono::minutes k_listen_cap{4};
// Playback back at the start within this of the end it reached is a repeat, not a seek back.
inline constexpr std::chrono::seconds k_repeat_margin{2};

// One play of one track, as far as it has got.
struct Play {
  std::string track_id;
  Listen listen;                           // what a listen of it carries
  std::chrono::microseconds threshold{0};  // played time that makes it a listen; 0: never
  // The parts of the track heard so far, [from, to) in microseconds, sorted and disjoint.
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;
  bool announced = false;
  bool counted = false;
};

struct ListenTracker {
  std::optional<Play> play;
  // The state last seen and when, to carry the position forward.
  platform::PlayerState last;
  std::chrono::steady_clock::time_point last_at{};
};

// What a step asks to be sent.
struct ListenStep {
  std::optional<Listen> playing_now;
  std::optional<Listen> listen;
  // While playing and not yet counted: how much longer until it counts.
  std::optional<std::chrono::microseconds> due_in;
};

// Played time of a play: the length of the union of the parts heard.
std::chrono::microseconds played(const Play& play);

// Steps the tracker to `state`, seen at `now` (the loop's clock; `wall_now` dates a new play).
// `state.position_us` is the position at `now`. Called on every change and whenever a step's
// `due_in` has passed (with the same state carried forward).
ListenStep advance(ListenTracker& tracker, const platform::PlayerState& state,
                   std::chrono::steady_clock::time_point now,
                   std::chrono::system_clock::time_point wall_now);

}  // namespace sonalto::scrobble
