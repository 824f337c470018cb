/*
 * The tests feed a made-up timeline of playback states to advance, which decides when a track is
 * announced as playing and when it has been heard long enough to be a listen. A tracker carries
 * what was heard from one step to the next, so the steps must come in time order. The play helper
 * also steps at each moment advance asked to be called again, as a real caller with a timer would.
 * Case tables then count the announcements and listens that come out.
 */
#include "scrobble/listen_rules.h"

#include <gtest/gtest.h>

#include "shell/media/page_media.h"

namespace sonalto::scrobble {
namespace {

using platform::PlaybackStatus;
using platform::PlayerState;
using std::chrono::microseconds;
using std::chrono::seconds;

constexpr auto kPlaying = PlaybackStatus::playing;
constexpr auto kPaused = PlaybackStatus::paused;

struct Track {
  const char* title;
  const char* artist;
  double length;  // seconds; 0: unknown
};
// At 200 seconds, a listen needs 100 seconds heard, half the length.
const Track kSong{"Song", "Band", 200};
const Track kOther{"Other", "Band", 200};
const Track kLong{"Long", "Band", 600};
// This length and the next one lie on either side of the limit: 30 seconds can never become a
// listen, 31 can.
const Track kShort{"Short", "Band", 30};
const Track kJustLonger{"Just Longer", "Band", 31};
const Track kNoTitle{"", "Band", 200};
const Track kNoArtist{"Song", "", 200};
// Has the same title and artist as kSong, and so the same track id. Going from this to kSong looks
// like one track whose length became known late.
const Track kNoLength{"Song", "Band", 0};

// What the media controls show at a moment: the track, its state and its position.
struct Event {
  double at;  // seconds on the loop's clock
  const Track* track;
  PlaybackStatus status;
  double position;
};

PlayerState state_of(const Event& event) {
  PlayerState state;
  state.status = event.status;
  const Track& track = *event.track;
  state.metadata.track_id = std::string("/app/sonalto/Track/") + track.title + track.artist;
  state.metadata.title = track.title;
  // An empty artist leaves the list empty instead of holding one empty name.
  if (*track.artist) state.metadata.artists = {track.artist};
  state.metadata.album = "Album";
  // An unknown length is left unset, so advance meets the same gap as when a page gives none.
  if (track.length > 0) state.metadata.length_us = static_cast<std::int64_t>(track.length * 1e6);
  state.position_us = static_cast<std::int64_t>(event.position * 1e6);
  return state;
}

// Counts from the steady clock's epoch, so second 0 of a timeline is a fixed point and no test
// depends on real time.
std::chrono::steady_clock::time_point at(double seconds_in) {
  return std::chrono::steady_clock::time_point(
      microseconds(static_cast<std::int64_t>(seconds_in * 1e6)));
}

const std::chrono::system_clock::time_point kWallStart{seconds(1'800'000'000)};

struct Outcome {
  std::vector<Listen> playing_now;
  std::vector<Listen> listens;
};

// Steps through the events, and in between at each moment a step said a listen was due, with
// the last state carried forward as the media controls carry it.
Outcome play(const std::vector<Event>& events) {
  ListenTracker tracker;
  Outcome outcome;
  std::optional<std::chrono::steady_clock::time_point> due;
  PlayerState last;
  std::chrono::steady_clock::time_point last_at{};
  auto step = [&](const PlayerState& state, std::chrono::steady_clock::time_point now) {
    // The wall clock moves in step with the steady one from a fixed start, which lets a test check
    // listened_at to the second.
    auto wall = kWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 now.time_since_epoch());
    auto next = advance(tracker, state, now, wall);
    if (next.playing_now) outcome.playing_now.push_back(*next.playing_now);
    if (next.listen) outcome.listens.push_back(*next.listen);
    // due_in counts from this step, so it is turned into a moment that later events can be
    // compared with. Without one, an older due moment must not remain.
    due = next.due_in ? std::optional(now + *next.due_in) : std::nullopt;
    last = state;
    last_at = now;
  };
  for (const auto& event : events) {
    // A due moment that falls exactly on an event is stepped first. Each step sets due afresh, so
    // several can run before one event. Nothing runs after the last event, so a listen due later
    // than that is not counted.
    while (due && *due <= at(event.at)) {
      auto carried = last;
      // The position is moved on by the time since the last step. A stale position would look like
      // a seek back to the tracker.
      carried.position_us =
          shell::media::position_at(last, std::chrono::duration_cast<microseconds>(*due - last_at));
      step(carried, *due);
    }
    step(state_of(event), at(event.at));
  }
  return outcome;
}

TEST(ListenRules, PlaysBecomeListensOnceHeardLongEnough) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::size_t playing_now;
    std::size_t listens;
  };
  // With kSong, 100 seconds must be heard. The pause cases give 60 + 30 = 90 and 60 + 45 = 105.
  // The seek forward gives 10 + 50 = 60. After a seek back from 80, playing to 95 adds only 15 new
  // seconds, 95 in all, while playing to 105 is enough. For kLong half would be 300 seconds, but
  // the cap makes it 240, between the 239 and 241 tried here. For kJustLonger half is 15.5
  // seconds, passed at 16.
  const Case cases[] = {
      {"played past half", {{0, &kSong, kPlaying, 0}, {150, &kSong, kPlaying, 150}}, 1, 1},
      {"paused before half",
       {{0, &kSong, kPlaying, 0}, {60, &kSong, kPaused, 60}, {900, &kSong, kPaused, 60}},
       1,
       0},
      {"time paused does not count",
       {{0, &kSong, kPlaying, 0},
        {60, &kSong, kPaused, 60},
        {500, &kSong, kPlaying, 60},
        {530, &kSong, kPlaying, 90}},
       1,
       0},
      {"played on after a pause",
       {{0, &kSong, kPlaying, 0},
        {60, &kSong, kPaused, 60},
        {500, &kSong, kPlaying, 60},
        {545, &kSong, kPlaying, 105}},
       1,
       1},
      {"a seek forward adds nothing",
       {{0, &kSong, kPlaying, 0},
        {10, &kSong, kPlaying, 150},
        {60, &kSong, kPlaying, 200},
        {70, &kSong, kPaused, 200}},
       1,
       0},
      {"a seek back does not count twice",
       {{0, &kSong, kPlaying, 0}, {80, &kSong, kPlaying, 0}, {175, &kSong, kPlaying, 95}},
       1,
       0},
      {"a seek back counts what is new",
       {{0, &kSong, kPlaying, 0}, {80, &kSong, kPlaying, 0}, {185, &kSong, kPlaying, 105}},
       1,
       1},
      {"a repeat after the end is a new listen",
       {{0, &kSong, kPlaying, 0},
        {200, &kSong, kPlaying, 200},
        {201, &kSong, kPlaying, 0},
        {320, &kSong, kPlaying, 119}},
       2,
       2},
      {"back to the start before the end is a seek",
       {{0, &kSong, kPlaying, 0}, {120, &kSong, kPlaying, 0}, {300, &kSong, kPlaying, 180}},
       1,
       1},
      {"30 seconds is too short", {{0, &kShort, kPlaying, 0}, {40, &kShort, kPaused, 30}}, 1, 0},
      {"31 seconds counts at half",
       {{0, &kJustLonger, kPlaying, 0}, {16, &kJustLonger, kPlaying, 16}},
       1,
       1},
      {"4 minutes cap: not yet", {{0, &kLong, kPlaying, 0}, {239, &kLong, kPlaying, 239}}, 1, 0},
      {"4 minutes cap: counted", {{0, &kLong, kPlaying, 0}, {241, &kLong, kPlaying, 241}}, 1, 1},
      {"no title: nothing", {{0, &kNoTitle, kPlaying, 0}, {150, &kNoTitle, kPlaying, 150}}, 0, 0},
      {"no artist: nothing",
       {{0, &kNoArtist, kPlaying, 0}, {150, &kNoArtist, kPlaying, 150}},
       0,
       0},
      {"the length known only after the start",
       {{0, &kNoLength, kPlaying, 0}, {1, &kSong, kPlaying, 1}, {150, &kSong, kPlaying, 150}},
       1,
       1},
      {"no length: announced, never a listen",
       {{0, &kNoLength, kPlaying, 0}, {400, &kNoLength, kPlaying, 400}},
       1,
       0},
      {"the next track before half",
       {{0, &kSong, kPlaying, 0}, {50, &kOther, kPlaying, 0}, {60, &kOther, kPlaying, 10}},
       2,
       0},
      {"loaded paused: not announced", {{0, &kSong, kPaused, 0}, {300, &kSong, kPaused, 0}}, 0, 0},
      {"counted once however long it plays",
       {{0, &kSong, kPlaying, 0}, {150, &kSong, kPlaying, 150}, {190, &kSong, kPlaying, 190}},
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = play(c.events);
    EXPECT_EQ(outcome.playing_now.size(), c.playing_now);
    EXPECT_EQ(outcome.listens.size(), c.listens);
  }
}

TEST(ListenRules, AListenCarriesTheTrackAndWhenItStarted) {
  // Joined ten seconds into the track.
  auto outcome = play({{5, &kSong, kPlaying, 10}, {200, &kSong, kPlaying, 200}});
  ASSERT_EQ(outcome.listens.size(), 1u);
  const auto& listen = outcome.listens[0];
  EXPECT_EQ(listen.track, "Song");
  EXPECT_EQ(listen.artist, "Band");
  EXPECT_EQ(listen.album, "Album");
  EXPECT_EQ(listen.duration_ms, 200'000);
  // The start is worked out backwards: the wall time of the first event, 5 seconds in, less the
  // position of 10 seconds.
  EXPECT_EQ(listen.listened_at, 1'800'000'000 + 5 - 10);
  ASSERT_EQ(outcome.playing_now.size(), 1u);
  // The announcement and the later listen are the same value, so the start time is fixed when the
  // track is first seen.
  EXPECT_EQ(outcome.playing_now[0], listen);
}

TEST(ListenRules, SaysWhenTheListenIsDue) {
  ListenTracker tracker;
  // The wall time stays the same in these steps because only due_in is checked, and that follows
  // the steady clock.
  auto step = advance(tracker, state_of({0, &kSong, kPlaying, 0}), at(0), kWallStart);
  ASSERT_TRUE(step.due_in);
  EXPECT_EQ(*step.due_in, seconds(100));
  step = advance(tracker, state_of({30, &kSong, kPaused, 30}), at(30), kWallStart);
  EXPECT_FALSE(step.due_in);  // nothing is due while paused
  step = advance(tracker, state_of({90, &kSong, kPlaying, 30}), at(90), kWallStart);
  ASSERT_TRUE(step.due_in);
  // 30 of the 100 seconds were heard before the pause, which leaves 70. The minute spent paused
  // changes nothing.
  EXPECT_EQ(*step.due_in, seconds(70));
}

}  // namespace
}  // namespace sonalto::scrobble
