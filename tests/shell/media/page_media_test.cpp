/*
 * Follows a page's media report from JSON to what the desktop sees, and a desktop request back to
 * a script for the page. A report is read by parse_page_media, which bounds its sizes, and
 * player_state turns the result into a status, metadata, a position and the controls on offer. In
 * the other direction page_action weighs a request against that state and page_action_script
 * writes the call. The page side counts in seconds and the player side in microseconds, so many
 * cases check the conversion and its limits. position_at links the two by working out where
 * playback should be after some time.
 */
#include "shell/media/page_media.h"

#include <gtest/gtest.h>

#include <limits>

namespace sonalto::shell::media {
namespace {

using namespace std::chrono_literals;
using platform::PlaybackStatus;
using platform::PlayerRequest;
using platform::PlayerState;
using Kind = PlayerRequest::Kind;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. A report that is refused marks the test as failed and gives an empty page.
PageMedia parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto page = parse_page_media(*value);
  EXPECT_TRUE(page) << text;
  return page.value_or(PageMedia{});
}

TEST(PageMediaReport, ReadsWhatTheScriptReports) {
  auto page = parse(R"({"media": true, "paused": false, "ended": false, "currentTime": 12.5,
      "duration": null, "playbackState": "playing", "title": "Orchard Music",
      "metadata": {"title": "Song", "artist": "Band", "album": "Record",
                   "artwork": [{"src": "https://img/a.jpg", "sizes": "96x96"}]},
      "actions": ["play", "nexttrack"],
      "position": {"duration": 200, "position": 12, "rate": 1, "age": 0.5}})");
  EXPECT_TRUE(page.has_media);
  EXPECT_FALSE(page.paused);
  EXPECT_EQ(page.current_time, 12.5);
  // The script sends null when the length is not known, and that must stay apart from a length of
  // zero.
  EXPECT_EQ(page.duration, std::nullopt);
  EXPECT_TRUE(page.has_metadata);
  EXPECT_EQ(page.artist, "Band");
  ASSERT_EQ(page.artwork.size(), 1u);
  EXPECT_EQ(page.artwork[0].sizes, "96x96");
  EXPECT_EQ(page.actions, (std::set<std::string>{"play", "nexttrack"}));
  ASSERT_TRUE(page.position);
  EXPECT_EQ(page.position->age, 0.5);

  // All three are valid JSON but not objects, so the refusal comes from parse_page_media and not
  // from the JSON parser.
  for (auto text : {"null", "[]", "\"x\""}) {
    EXPECT_FALSE(parse_page_media(*json::parse(text))) << text;
  }
}

TEST(PageMediaReport, HostileReportsAreBoundedNotTrusted) {
  // Ten megabytes, used both as the document's title and as the track's, since each is cut on its
  // own.
  std::string long_title(10 * 1024 * 1024, 'a');
  std::string accented;  // "é" repeated: the cut must not split one
  for (int i = 0; i < 600; ++i)
    accented += "\xC3\xA9";
  json::Value report = {
      {"media", true},
      {"paused", false},
      {"title", long_title},
      {"metadata",
       {{"title", long_title},
        {"artist", accented},
        {"album", "ok"},
        {"artwork", json::Value::array()}}},
      {"actions", {"play", "made-up", "nexttrack"}},
      {"position", {{"duration", 1e300}, {"position", 1e300}, {"rate", 1}, {"age", 0}}},
  };
  // The list of images is limited by count as well, so a page cannot make the later choice among
  // them arbitrarily long.
  for (int i = 0; i < 100; ++i) {
    report["metadata"]["artwork"].push_back({{"src", "https://img/" + std::to_string(i)}});
  }
  auto page = parse_page_media(report);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title.size(), k_max_text_bytes);
  EXPECT_EQ(page->document_title.size(), k_max_text_bytes);
  // Not an exact size as above: each character here takes two bytes, and a cut that would split
  // one has to stop a byte short of the limit.
  EXPECT_LE(page->artist.size(), k_max_text_bytes);
  EXPECT_TRUE(json::is_valid_utf8(page->artist));
  EXPECT_EQ(page->artwork.size(), k_max_artwork);
  // An action name that is not known is dropped, and the known names around it are kept.
  EXPECT_EQ(page->actions, (std::set<std::string>{"play", "nexttrack"}));

  // A length past what microseconds can count saturates instead of turning negative.
  auto state = player_state(*page);
  ASSERT_TRUE(state.metadata.length_us);
  // 1e300 seconds is 1e306 microseconds, while a signed 64-bit integer ends near 9.2e18.
  // Converting such a double directly is undefined in C++, so the limit has to be applied first.
  EXPECT_EQ(*state.metadata.length_us, INT64_MAX);
  EXPECT_GE(state.position_us, 0);
  // The position is already at the maximum, so adding an hour would overflow unless this sum
  // saturates too.
  EXPECT_EQ(position_at(state, std::chrono::hours(1)), INT64_MAX);
  // A negative or infinite time has no meaning as a length and gives no value, unlike one that is
  // merely too large.
  EXPECT_EQ(to_microseconds(-1.0), std::nullopt);
  EXPECT_EQ(to_microseconds(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(to_microseconds(1.5), 1'500'000);

  // A seek to the far end of the range stays a seek within the track, or nothing.
  PlayerRequest far{Kind::seek, INT64_MAX, ""};
  auto action = page_action(far, state);
  // The target equals the saturated length, and being at the end is not being past it, so the
  // request stays a seek and does not turn into the next track.
  ASSERT_TRUE(action);
  EXPECT_EQ(action->action, "seekto");
  EXPECT_GT(*action->seconds, 0);
}

// The default length is unknown, which leaves position_at without an upper limit unless a case
// sets one.
PlayerState at(PlaybackStatus status, std::int64_t position_us, double rate = 1.0,
               std::optional<std::int64_t> length_us = std::nullopt) {
  PlayerState state;
  state.status = status;
  state.position_us = position_us;
  state.rate = rate;
  state.metadata.length_us = length_us;
  return state;
}

// The new position is the old one plus the elapsed time multiplied by the rate, held between zero
// and the length if that is known. At double speed 1 s adds 2,000,000 to 1,000,000. At a rate of
// -1, 5 s would lead from 1,000,000 to -4,000,000, which becomes 0.
TEST(PositionAt, MovesOnlyWhilePlayingAndStaysWithinTheTrack) {
  struct Case {
    const char* name;
    PlayerState state;
    std::chrono::microseconds elapsed;
    std::int64_t expected;
  } cases[] = {
      {"playing moves by the time passed", at(PlaybackStatus::playing, 5'000'000), 2s, 7'000'000},
      {"at double speed twice as far", at(PlaybackStatus::playing, 1'000'000, 2.0), 1s, 3'000'000},
      {"paused stays", at(PlaybackStatus::paused, 5'000'000), 10s, 5'000'000},
      {"stopped stays", at(PlaybackStatus::stopped, 0), 10s, 0},
      {"never past the end", at(PlaybackStatus::playing, 29'000'000, 1.0, 30'000'000), 5s,
       30'000'000},
      {"never below zero", at(PlaybackStatus::playing, 1'000'000, -1.0), 5s, 0},
      {"an unknown length does not stop it", at(PlaybackStatus::playing, 0, 1.0, std::nullopt),
       3600s, 3'600'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position_at(c.state, c.elapsed), c.expected) << c.name;
  }
}

// Next and previous depend wholly on the page having registered a handler. Seeking needs either a
// known length or a seekto handler, so a stream with a null duration and no handler cannot seek.
// Play and pause are offered together once there is an element or the session says that it plays.
TEST(PlayerStateFromPage, StatusAndWhatTheControlsOffer) {
  struct Case {
    const char* name;
    const char* report;
    PlaybackStatus status;
    bool can_play, can_pause, can_next, can_previous, can_seek;
  } cases[] = {
      {"nothing played yet", R"({"media": false})", PlaybackStatus::stopped, false, false, false,
       false, false},
      {"playing without handlers: no next, no previous",
       R"({"media": true, "paused": false, "duration": 30})", PlaybackStatus::playing, true, true,
       false, false, true},
      {"paused with next and previous handlers",
       R"({"media": true, "paused": true, "actions": ["nexttrack", "previoustrack"]})",
       PlaybackStatus::paused, true, true, true, true, false},
      {"ended is stopped", R"({"media": true, "paused": true, "ended": true})",
       PlaybackStatus::stopped, true, true, false, false, false},
      {"a live stream cannot seek", R"({"media": true, "paused": false, "duration": null})",
       PlaybackStatus::playing, true, true, false, false, false},
      {"a seekto handler seeks", R"({"media": true, "paused": false, "actions": ["seekto"]})",
       PlaybackStatus::playing, true, true, false, false, true},
      {"only the session says it plays (no element)",
       R"({"media": false, "playbackState": "playing", "actions": ["play", "pause"]})",
       PlaybackStatus::playing, true, true, false, false, false},
  };
  // Ended has to be looked at before paused: an element that ran to its end reports both, and the
  // expected status is stopped.
  for (const auto& c : cases) {
    auto state = player_state(parse(c.report));
    EXPECT_EQ(state.status, c.status) << c.name;
    EXPECT_EQ(state.can_play, c.can_play) << c.name;
    EXPECT_EQ(state.can_pause, c.can_pause) << c.name;
    EXPECT_EQ(state.can_go_next, c.can_next) << c.name;
    EXPECT_EQ(state.can_go_previous, c.can_previous) << c.name;
    EXPECT_EQ(state.can_seek, c.can_seek) << c.name;
  }
}

TEST(PlayerStateFromPage, MetadataComesFromTheSessionElseTheDocument) {
  auto state = player_state(parse(R"({"media": true, "paused": false, "duration": 184.2,
      "currentTime": 3.5, "title": "Orchard Music",
      "metadata": {"title": "Song", "artist": "Band", "album": "Record", "artwork": [
        {"src": "https://img/small.jpg", "sizes": "96x96"},
        {"src": "https://img/large.jpg", "sizes": "128x128 512x512"},
        {"src": "blob:https://music/1", "sizes": "1024x1024"}]}})"));
  EXPECT_EQ(state.metadata.title, "Song");
  EXPECT_EQ(state.metadata.artists, std::vector<std::string>{"Band"});
  EXPECT_EQ(state.metadata.album, "Record");
  // An image counts by the largest of its sizes, so "128x128 512x512" beats 96x96. The blob
  // address is larger still but means something only inside the page that made it.
  EXPECT_EQ(state.metadata.art_url, "https://img/large.jpg");
  // 184.2 has no exact binary form, so the conversion must still land on the whole number of
  // microseconds.
  EXPECT_EQ(state.metadata.length_us, 184'200'000);
  EXPECT_EQ(state.position_us, 3'500'000);
  EXPECT_TRUE(state.metadata.track_id.starts_with("/app/sonalto/Sonalto/track/"));

  // Without session metadata the document's title stands in, and the artist and the length stay
  // unset instead of being made up.
  auto untitled = player_state(parse(R"({"media": true, "paused": false, "title": "Radio"})"));
  EXPECT_EQ(untitled.metadata.title, "Radio");
  EXPECT_TRUE(untitled.metadata.artists.empty());
  EXPECT_EQ(untitled.metadata.length_us, std::nullopt);

  // With no media the document's title is just the name of a page, so it must not be shown as a
  // track.
  auto none = player_state(parse(R"({"media": false, "title": "Orchard Music"})"));
  EXPECT_EQ(none.metadata, platform::TrackMetadata{});
}

TEST(PlayerStateFromPage, ThePagesPositionStateWinsAndMovesOnWhilePlaying) {
  auto playing = player_state(parse(R"({"media": true, "paused": false, "currentTime": 1,
      "duration": 999, "position": {"duration": 200, "position": 60, "rate": 2, "age": 1.5}})"));
  EXPECT_EQ(playing.metadata.length_us, 200'000'000);
  // The page gave 60 s, 1.5 s ago, at double speed: 60 + 1.5 * 2 = 63 s. The element's own time of
  // 1 s and length of 999 s are passed over.
  EXPECT_EQ(playing.position_us, 63'000'000);
  EXPECT_EQ(playing.rate, 2.0);
  auto paused = player_state(parse(R"({"media": true, "paused": true,
      "position": {"duration": 200, "position": 60, "rate": 1, "age": 30}})"));
  // The age of 30 s adds nothing, because time does not move a paused track.
  EXPECT_EQ(paused.position_us, 60'000'000);
  auto past_end = player_state(parse(R"({"media": true, "paused": false,
      "position": {"duration": 200, "position": 199, "rate": 1, "age": 30}})"));
  // 199 + 30 would be 229 s, so the position stops at the length of 200 s.
  EXPECT_EQ(past_end.position_us, 200'000'000);
}

TEST(TrackId, StablePerTrackAndAValidPath) {
  auto a = track_id(parse(R"({"media": true, "metadata": {"title": "A", "artist": "B"}})"));
  // The media flag differs while the title and artist do not, so the id must not depend on whether
  // an element is present at the moment.
  auto again = track_id(parse(R"({"media": false, "metadata": {"title": "A", "artist": "B"}})"));
  // Joined without a separator, "A" with "B" and "AB" with nothing would read the same, so the
  // boundary between the fields has to be part of the id.
  auto moved = track_id(parse(R"({"media": true, "metadata": {"title": "AB", "artist": ""}})"));
  EXPECT_EQ(a, again);
  EXPECT_NE(a, moved);
  // These are the characters that D-Bus allows in an object path. The titles come from the page
  // and may hold anything, so they cannot go into the path as they are.
  EXPECT_EQ(a.find_first_not_of("/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
            std::string::npos);
  // MPRIS reserves this path for the absence of a track.
  EXPECT_EQ(track_id(parse(R"({"media": false})")), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

// An address is first checked for its scheme and length, and only then do sizes count. By area
// 1024x1024 is 1,048,576 against 262,144 for 512x512, and "any" stands above every number. An
// image without readable sizes ranks lowest but is still taken when nothing better is left.
TEST(ChooseArtwork, TheLargestImageASoundMenuCanFetch) {
  struct Case {
    const char* name;
    std::vector<Artwork> artwork;
    std::string expected;
  } cases[] = {
      {"none", {}, ""},
      {"largest by area",
       {{"https://a", "512x512"}, {"https://b", "96x96 1024x1024"}},
       "https://b"},
      {"any beats sizes", {{"https://a", "2048x2048"}, {"https://svg", "any"}}, "https://svg"},
      {"no sizes still counts", {{"https://a", ""}}, "https://a"},
      {"blob and relative urls are skipped",
       {{"blob:https://x/1", "1024x1024"}, {"/art.png", "512x512"}, {"https://b", "8x8"}},
       "https://b"},
      // Plain http could point the desktop inside this machine; data: at any size.
      {"only https reaches the desktop",
       {{"http://127.0.0.1:631/art.png", "512x512"},
        {"http://169.254.169.254/latest", "512x512"},
        {"data:image/svg+xml,<svg/>", "any"},
        {"data:image/png;base64,AA", "64x64"}},
       ""},
      {"an overlong address is dropped",
       {{"https://a/" + std::string(k_max_art_url_bytes, 'x'), "any"}, {"https://b", "1x1"}},
       "https://b"},
      {"garbled sizes are ignored", {{"https://a", "axb 10x"}, {"https://b", "2x2"}}, "https://b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_artwork(c.artwork), c.expected) << c.name;
  }
}

// Ten seconds into a track of 100 s, with play and pause on offer. The flags leave next and
// previous off, so a case has to ask for them.
PlayerState showing(PlaybackStatus status, bool next = false, bool previous = false,
                    bool seek = true) {
  PlayerState state;
  state.status = status;
  state.can_play = state.can_pause = true;
  state.can_go_next = next;
  state.can_go_previous = previous;
  state.can_seek = seek;
  state.metadata.track_id = "/app/sonalto/Sonalto/track/1";
  state.metadata.length_us = 100'000'000;
  state.position_us = 10'000'000;
  return state;
}

// The two ways of seeking differ at the edges. Kind::seek treats a target below zero as the start
// and one past the end as the next track, while Kind::set_position ignores both, as well as a
// request that names another track. No value means that the page is not asked to do anything.
TEST(PageAction, WhatEachRequestAsksOfThePage) {
  using P = PlaybackStatus;
  auto request = [](Kind kind, std::int64_t offset = 0, std::string track = "") {
    return PlayerRequest{kind, offset, std::move(track)};
  };
  // Must match the id that showing() sets, or the set_position cases would be ignored for the
  // wrong reason.
  const std::string track = "/app/sonalto/Sonalto/track/1";
  struct Case {
    const char* name;
    PlayerRequest request;
    PlayerState state;
    std::optional<PageAction> expected;
  } cases[] = {
      {"play while paused", request(Kind::play), showing(P::paused), PageAction{"play", {}}},
      {"play while playing does nothing", request(Kind::play), showing(P::playing), std::nullopt},
      {"pause while playing", request(Kind::pause), showing(P::playing), PageAction{"pause", {}}},
      {"pause while paused does nothing", request(Kind::pause), showing(P::paused), std::nullopt},
      {"play-pause toggles to pause", request(Kind::play_pause), showing(P::playing),
       PageAction{"pause", {}}},
      {"play-pause toggles to play", request(Kind::play_pause), showing(P::stopped),
       PageAction{"play", {}}},
      {"stop", request(Kind::stop), showing(P::playing), PageAction{"stop", {}}},
      {"stop while stopped does nothing", request(Kind::stop), showing(P::stopped), std::nullopt},
      {"next with a handler", request(Kind::next), showing(P::playing, true),
       PageAction{"nexttrack", {}}},
      {"next without one does nothing", request(Kind::next), showing(P::playing), std::nullopt},
      {"previous with a handler", request(Kind::previous), showing(P::playing, false, true),
       PageAction{"previoustrack", {}}},
      {"previous without one does nothing", request(Kind::previous), showing(P::playing),
       std::nullopt},
      {"seek to an absolute target", request(Kind::seek, 25'500'000), showing(P::playing),
       PageAction{"seekto", 25.5}},
      {"seek before the start goes to 0", request(Kind::seek, -3'000'000), showing(P::playing),
       PageAction{"seekto", 0.0}},
      {"seek past the end is next", request(Kind::seek, 120'000'000), showing(P::playing, true),
       PageAction{"nexttrack", {}}},
      {"seek past the end without next does nothing", request(Kind::seek, 120'000'000),
       showing(P::playing), std::nullopt},
      {"no seeking where the page cannot", request(Kind::seek, 20'000'000),
       showing(P::playing, false, false, false), std::nullopt},
      {"set position on this track", request(Kind::set_position, 42'000'000, track),
       showing(P::paused), PageAction{"seekto", 42.0}},
      {"set position for another track does nothing",
       request(Kind::set_position, 42'000'000, "/app/sonalto/Sonalto/track/2"), showing(P::paused),
       std::nullopt},
      {"set position past the end does nothing", request(Kind::set_position, 101'000'000, track),
       showing(P::paused), std::nullopt},
      {"set position below zero does nothing", request(Kind::set_position, -1, track),
       showing(P::paused), std::nullopt},
      {"raise is not the page's", request(Kind::raise), showing(P::playing), std::nullopt},
  };
  // The offset of a seek is a target and not a distance: from 10 s, a request for 25,500,000 gives
  // 25.5 s and not 35.5.
  for (const auto& c : cases) {
    EXPECT_EQ(page_action(c.request, c.state), c.expected) << c.name;
  }
}

TEST(PageAction, TheScriptNamesTheActionAndTime) {
  EXPECT_EQ(page_action_script({"seekto", 12.5}),
            "var m = window.__sonaltoMedia; return m ? m.act(\"seekto\", 12.5) : false;");
  // An action without a time still passes 0, so the call has the same two arguments for every
  // action. If the page has no such object yet, the script answers false and does not throw.
  EXPECT_EQ(page_action_script({"nexttrack", std::nullopt}),
            "var m = window.__sonaltoMedia; return m ? m.act(\"nexttrack\", 0) : false;");
}

// The new position is compared with the one that position_at predicts. One second after 10 s that
// is 11 s, so 40 s and 2 s are jumps, and 11 s is not.
TEST(Jumped, OnlyAMoveBeyondWherePlaybackWouldBeOnTheSameTrack) {
  auto before = showing(PlaybackStatus::playing);
  auto after = before;
  after.position_us = 11'000'000;
  EXPECT_FALSE(jumped(before, 1s, after)) << "played on";
  after.position_us = 40'000'000;
  EXPECT_TRUE(jumped(before, 1s, after)) << "sought forward";
  after.position_us = 2'000'000;
  EXPECT_TRUE(jumped(before, 1s, after)) << "sought back";
  // The position is still the 2 s that counted as a jump above, so the changed id alone turns the
  // answer round.
  after.metadata.track_id = "/app/sonalto/Sonalto/track/2";
  EXPECT_FALSE(jumped(before, 1s, after)) << "a new track is no seek";
  auto paused = showing(PlaybackStatus::paused);
  auto still = paused;
  EXPECT_FALSE(jumped(paused, 30s, still)) << "paused stays put";
}

}  // namespace
}  // namespace sonalto::shell::media
