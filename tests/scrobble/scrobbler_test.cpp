#include "scrobble/scrobbler.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/memory/memory_platform.h"
#include "tests/support/temp_dir.h"

namespace sonalto::scrobble {
namespace {

using namespace std::chrono_literals;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr std::string_view kApi = "https://lb.example";
const std::string kSecretName = "app.sonalto.Sonalto.Scrobbler/service=listenbrainz";

platform::PlayerState playing(const std::string& title, std::int64_t position_s = 0) {
  platform::PlayerState state;
  state.status = platform::PlaybackStatus::playing;
  state.metadata.track_id = "/app/sonalto/Track/" + title;
  state.metadata.title = title;
  state.metadata.artists = {"Band"};
  // 200 seconds long, so a listen is due after 100 seconds of play. That is why the tests play for
  // 101 or 120 seconds.
  state.metadata.length_us = 200'000'000;
  state.position_us = position_s * 1'000'000;
  return state;
}

// Shared set-up for the tests: it starts the scrobbler, plays tracks and acts as the server. The
// constructor starts nothing, so a test can first prepare replies, the keyring or a queue file.
class ScrobblerFlow : public ::testing::Test {
 protected:
  ScrobblerFlow() {
    memory.http.handler = [this](const HttpRequest& request) { return answer(request); };
  }

  void start(bool with_token = true) {
    // The token has to be in the keyring before the scrobbler starts, as if an earlier run had
    // stored it.
    if (with_token) memory.secrets.secrets[kSecretName] = {"Sonalto: ListenBrainz token", "tok"};
    // The state is read through the fixture when it is asked for, so changes a test makes to
    // now_playing are seen later.
    ScrobblerParts parts{memory.loop,    memory.http,    memory.secrets,
                         memory.desktop, memory.dialogs, [this] { return now_playing; },
                         [] {}};
    scrobbler = std::make_unique<Scrobbler>(
        std::move(parts),
        ScrobblerConfig{dir.path(), std::string(kApi), {"2.0.6", "orchard.com"}, "Sonalto/2.0.6"});
    scrobbler->start();
    // Runs what start() put on the loop, so that on() already reflects the stored token when the
    // test goes on.
    memory.loop.run_for(0ms);
  }

  // Plays `title` from its start for `seconds`, as the media controls report it.
  void play(const std::string& title, std::chrono::seconds seconds) {
    now_playing = playing(title);
    scrobbler->on_media(now_playing);
    memory.loop.run_for(seconds);
    // Brings the stored state up to the position reached, for anything that asks for it after the
    // clock has moved on.
    now_playing.position_us += std::chrono::microseconds(seconds).count();
  }

  // Plays the server. Imports are recorded before a reply is chosen, so tries that fail count in
  // imports too.
  std::expected<HttpResponse, std::string> answer(const HttpRequest& request) {
    auto body = json::parse(request.body);
    if (body && (*body)["listen_type"] == "import") {
      std::vector<std::string> tracks;
      for (const auto& listen : (*body)["payload"])
        tracks.push_back(listen["track_metadata"]["track_name"]);
      imports.push_back(tracks);
      // What the server is sent is already on disk.
      auto queued = files::read_file(dir.path() / "scrobbles.json");
      for (const auto& track : tracks)
        EXPECT_NE(queued.value_or("").find(track), std::string::npos) << track;
    }
    if (body && (*body)["listen_type"] == "playing_now") ++playing_now;
    if (request.url.ends_with("/1/validate-token")) {
      return HttpResponse{200, R"({"code": 200, "valid": true, "user_name": "ana"})", {}};
    }
    // Prepared replies are used up by imports alone, one each and in order. Announcements and
    // token checks do not take one, so a test can foresee which try fails. With none left, an
    // import is accepted.
    if (body && (*body)["listen_type"] == "import" && !replies.empty()) {
      auto reply = replies.front();
      replies.erase(replies.begin());
      return reply;
    }
    return HttpResponse{200, R"({"status": "ok"})", {}};
  }

  // A missing or unreadable file counts as an empty queue here, so an empty result alone does not
  // show that a file exists.
  std::deque<Listen> queued() {
    auto text = files::read_file(dir.path() / "scrobbles.json");
    if (!text) return {};
    return parse_queue(*text).value_or(std::deque<Listen>{});
  }

  testing::TempDir dir;
  platform::memory::MemoryPlatform memory;
  platform::PlayerState now_playing;
  // Declared after dir, memory and now_playing, so it is destroyed before the things it works
  // with.
  std::unique_ptr<Scrobbler> scrobbler;
  std::vector<std::expected<HttpResponse, std::string>> replies;
  std::vector<std::vector<std::string>> imports;
  int playing_now = 0;
};

TEST_F(ScrobblerFlow, AListenIsQueuedSentAndThenRemoved) {
  start();
  ASSERT_TRUE(scrobbler->on());
  play("Song", 120s);
  EXPECT_EQ(playing_now, 1);
  EXPECT_EQ(imports, (std::vector<std::vector<std::string>>{{"Song"}}));
  EXPECT_TRUE(queued().empty());
  // The import is the last request, as the announcement went out when the track began.
  const auto& request = memory.http.requests.back();
  EXPECT_EQ(request.url, "https://lb.example/1/submit-listens");
  EXPECT_EQ(request.headers.at(0).second, "Token tok");
}

TEST_F(ScrobblerFlow, ARateLimitIsWaitedOutAndEachListenSentOnce) {
  replies = {HttpResponse{429, "", {}, {{"x-ratelimit-reset-in", "30"}}}};
  start();
  play("Song", 101s);
  EXPECT_EQ(imports.size(), 1u);
  EXPECT_EQ(queued().size(), 1u);
  memory.loop.run_for(28s);       // the listen went out at 100 s
  EXPECT_EQ(imports.size(), 1u);  // not before the server said
  // The refused try was at 100 s and asked for 30 seconds. The clock stood at 129 s with no new
  // try; now it passes 130 s and the same listen goes out again.
  memory.loop.run_for(2s);
  EXPECT_EQ(imports, (std::vector<std::vector<std::string>>{{"Song"}, {"Song"}}));
  EXPECT_TRUE(queued().empty());
  // A long quiet stretch shows that an accepted listen is not sent a second time.
  memory.loop.run_for(600s);
  EXPECT_EQ(imports.size(), 2u);
}

TEST_F(ScrobblerFlow, ARefusedTokenIsToldOnceAndTheQueueKept) {
  replies = {HttpResponse{401, R"({"code": 401, "error": "Invalid authorization token."})", {}}};
  start();
  play("Song", 101s);
  EXPECT_FALSE(scrobbler->on());
  ASSERT_EQ(memory.desktop.notifications.size(), 1u);
  EXPECT_NE(memory.desktop.notifications[0].second.find("\"Scrobble to ListenBrainz\u2026\""),
            std::string::npos);
  // Scrobbling is off by now, yet this play still joins the queue. It is neither sent nor told
  // again, so it can go out once a new token is given.
  play("Other", 101s);
  EXPECT_EQ(imports.size(), 1u);
  EXPECT_EQ(memory.desktop.notifications.size(), 1u);
  auto kept = queued();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].track, "Song");
  EXPECT_EQ(kept[1].track, "Other");
}

TEST_F(ScrobblerFlow, WhatALastRunLeftIsSentInOrderAtStart) {
  std::deque<Listen> left = {{1, "Band", "First", "", 0}, {2, "Band", "Second", "", 0}};
  // The file has to be in place before start(), as if an earlier run had ended with listens
  // unsent.
  ASSERT_TRUE(
      files::write_file_atomically(dir.path() / "scrobbles.json", serialize_queue(left), 0600));
  start();
  memory.loop.run_for(0ms);
  // Both listens travel in one request, oldest first.
  EXPECT_EQ(imports, (std::vector<std::vector<std::string>>{{"First", "Second"}}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(ScrobblerFlow, OfflinePlaysGoWhenTheNetworkIsBack) {
  // These two failures are not used while offline, since nothing is tried then. They meet the
  // first two tries after the network returns.
  replies = {std::unexpected(std::string("Could not connect")),
             std::unexpected(std::string("Could not connect"))};
  start();
  scrobbler->on_network(false);
  play("First", 101s);
  play("Second", 101s);
  EXPECT_TRUE(imports.empty());
  EXPECT_EQ(queued().size(), 2u);
  scrobbler->on_network(true);
  memory.loop.run_for(0ms);
  // The network monitor spoke too early: the first try fails and the back-off tries again.
  EXPECT_EQ(imports.size(), 1u);
  // The second try comes after 5 seconds and fails as well; the third comes 10 seconds later, at
  // 15, within these 20. It carries both listens.
  memory.loop.run_for(20s);
  EXPECT_EQ(imports.back(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(ScrobblerFlow, AFullQueueDropsItsOldestListen) {
  std::deque<Listen> full;
  // Fills the queue exactly to its limit, so a single new listen must push one out.
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(k_max_queued); ++at)
    full.push_back({at, "Band", "Old " + std::to_string(at), "", 0});
  ASSERT_TRUE(
      files::write_file_atomically(dir.path() / "scrobbles.json", serialize_queue(full), 0600));
  start(false);  // no token yet: what is queued stays
  scrobbler->on_network(false);
  ::testing::internal::CaptureStderr();
  // A new token: scrobbling is on, but the network is away.
  scrobbler->toggle();
  // Stands for the user entering a token. The check reaches the fake server although the scrobbler
  // was told the network is away, so the test gets past it.
  memory.dialogs.token_dialog->spec.on_submit("tok");
  memory.loop.run_for(0ms);
  play("New", 101s);
  auto log = ::testing::internal::GetCapturedStderr();
  auto kept = queued();
  ASSERT_EQ(kept.size(), k_max_queued);
  // "Old 0" made room for the new listen; the rest kept their order.
  EXPECT_EQ(kept.front().track, "Old 1");
  EXPECT_EQ(kept.back().track, "New");
  EXPECT_NE(log.find("[scrobble] the queue holds 10000 listens: dropped the oldest 1 listen\n"),
            std::string::npos)
      << log;
}

TEST_F(ScrobblerFlow, AWakeSendsWhatWaitedAtOnce) {
  replies = {HttpResponse{503, "", {}, {}}, HttpResponse{503, "", {}, {}},
             HttpResponse{503, "", {}, {}}};
  start();
  play("Song", 120s);  // tried at 100 s, 105 s and 115 s; the next try is due at 135 s
  ASSERT_EQ(imports.size(), 3u);
  memory.loop.run_for(1s);
  EXPECT_EQ(imports.size(), 3u);
  // The clock is at 121 s, 14 seconds before the next try. Waking drops the rest of that wait, and
  // as the prepared replies are used up, this try is accepted.
  scrobbler->on_wake();
  memory.loop.run_for(0ms);
  EXPECT_EQ(imports.size(), 4u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(ScrobblerFlow, TheDialogChecksTheTokenAndTheKeyringKeepsIt) {
  start(false);
  EXPECT_FALSE(scrobbler->on());
  scrobbler->toggle();
  ASSERT_TRUE(memory.dialogs.token_dialog);
  // The space and line break around the token, as pasting may leave them, must be gone from both
  // the header and the keyring.
  memory.dialogs.token_dialog->spec.on_submit(" abc-123\n");
  memory.loop.run_for(0ms);
  EXPECT_TRUE(scrobbler->on());
  ASSERT_TRUE(memory.http.requests.size() >= 1);
  // Started without a token, the scrobbler has sent nothing yet, so the first request is the token
  // check.
  EXPECT_EQ(memory.http.requests[0].headers.at(0).second, "Token abc-123");
  EXPECT_EQ(memory.secrets.secrets.at(kSecretName),
            (std::pair<std::string, std::string>{"Sonalto: ListenBrainz token", "abc-123"}));
  // The name the server gave for the token is shown to the user.
  EXPECT_NE(memory.dialogs.token_dialog->statuses.back().find("ana"), std::string::npos);

  scrobbler->toggle();  // "Stop Scrobbling to ListenBrainz"
  // Turning it off also forgets the token and deletes the queue file, so a later start finds
  // neither.
  memory.loop.run_for(0ms);
  EXPECT_FALSE(scrobbler->on());
  EXPECT_FALSE(memory.secrets.secrets.contains(kSecretName));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "scrobbles.json"));
}

TEST_F(ScrobblerFlow, WithoutAKeyringTheTokenIsKeptForThisRunOnly) {
  // Makes the keyring answer as if no secret service were running; it has to be set before the
  // scrobbler starts.
  memory.secrets.missing =
      "The name org.freedesktop.secrets was not provided by any .service files";
  start(false);
  scrobbler->toggle();
  ASSERT_TRUE(memory.dialogs.token_dialog);
  memory.dialogs.token_dialog->spec.on_submit("abc");
  memory.loop.run_for(0ms);
  EXPECT_TRUE(scrobbler->on());
  EXPECT_NE(memory.dialogs.token_dialog->statuses.back().find("for this run only"),
            std::string::npos);
  play("Song", 101s);
  // The token lives on in memory alone, and that is enough for listens to be sent.
  EXPECT_EQ(imports.size(), 1u);
}

}  // namespace
}  // namespace sonalto::scrobble
