/*
 * These tests wrap a set of window handlers with delivered_later and run them on an in-memory
 * loop, to pin what reaches the owner at once and what waits for a later turn. The wrapped
 * handlers write to one shared list, so its order is the order of arrival. Reports wait until the
 * loop runs, questions are answered during the call, and renewing the window's scope cuts off
 * reports still waiting. Answers wrapped with answered_later wait for the loop too, but do not
 * depend on the window.
 */
#include "platform/window_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace sonalto::platform {
namespace {

using namespace std::chrono_literals;

struct Delivery : ::testing::Test {
  // This body runs before any member is destroyed. Members then go in reverse order: heard first,
  // then window, then loop.
  ~Delivery() override { loop.reset(); }

  // Handlers that write what reached them, and the same handlers as an engine gets them.
  WindowHandlers engine_side() {
    WindowHandlers owner;
    owner.on_page_load = [this](LoadEvent, const std::string& url) {
      heard.push_back("load " + url);
    };
    owner.on_page_message = [this](std::string_view text) {
      heard.push_back("message " + std::string(text));
    };
    owner.on_maximized_changed = [this](bool on) {
      heard.push_back(on ? "maximized" : "restored");
    };
    owner.on_key_press = [this](const KeyChord& key) {
      heard.push_back("asked " + std::to_string(key.keysym));
      // Ctrl decides the answer, so a test chooses with the chord whether the key counts as taken.
      return key.ctrl;
    };
    owner.on_key_taken = [this](const KeyChord& key) {
      heard.push_back("took " + std::to_string(key.keysym));
    };
    owner.on_navigation = [this](const std::string& url) {
      heard.push_back("navigation " + url);
      return true;
    };
    // The handlers capture this fixture, so the set must not be used after it. The token is taken
    // here, so a later window.renew() cuts this set off.
    return delivered_later(std::move(owner), loop, window.token());
  }

  memory::MemoryEventLoop loop;
  CancelScope window;
  std::vector<std::string> heard;
};

TEST_F(Delivery, ReportsArriveOnALaterTurnInOrderWithTheirOwnCopies) {
  auto handlers = engine_side();
  {
    std::string text = R"({"type":"media"})";
    handlers.on_page_load(LoadEvent::committed, "https://music.orchard.com/");
    handlers.on_page_message(text);
    text.assign(text.size(), 'x');  // the engine's buffer is gone by the time it arrives
  }
  handlers.on_maximized_changed(true);
  EXPECT_TRUE(heard.empty());
  loop.run_for(0ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"load https://music.orchard.com/",
                                             R"(message {"type":"media"})", "maximized"}));
}

TEST_F(Delivery, QuestionsAndALoadsStartAtOnceATakenKeyIsActedOnLater) {
  auto handlers = engine_side();
  EXPECT_TRUE(handlers.on_navigation("https://music.orchard.com/"));
  handlers.on_page_load(LoadEvent::started, "https://music.orchard.com/");
  // Both presses are asked, hence "asked 114" twice ('r' is 114). Only the one with Ctrl is taken,
  // so the next turn adds a single "took 114", the fifth entry.
  EXPECT_FALSE(handlers.on_key_press(KeyChord{'r'}));
  EXPECT_TRUE(handlers.on_key_press(KeyChord{'r', true}));
  EXPECT_EQ(heard, (std::vector<std::string>{"navigation https://music.orchard.com/",
                                             "load https://music.orchard.com/", "asked 114",
                                             "asked 114"}));
  loop.run_for(0ms);
  EXPECT_EQ(heard.back(), "took 114");
  EXPECT_EQ(heard.size(), 5u);
  // Only the wrapped question reports a taken key.
  EXPECT_FALSE(handlers.on_key_taken);
}

TEST_F(Delivery, NothingArrivesOnceTheWindowIsGoneButAScriptsAnswerDoes) {
  auto handlers = engine_side();
  std::vector<std::expected<bool, std::string>> answers;
  auto done = answered_later(
      [&](std::expected<bool, std::string> answer) { answers.push_back(answer); }, loop);
  handlers.on_page_load(LoadEvent::finished, "https://music.orchard.com/");
  // This key is taken, so its report now waits beside the page load. Renewing the window drops
  // both and leaves only the question, which was answered at once.
  handlers.on_key_press(KeyChord{'q', true});
  done(std::unexpected(std::string("the window is gone")));
  window.renew();
  EXPECT_TRUE(answers.empty());
  loop.run_for(0ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"asked 113"}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error(), "the window is gone");
  // An answer comes once.
  done(true);
  loop.run_for(0ms);
  EXPECT_EQ(answers.size(), 1u);
}

}  // namespace
}  // namespace sonalto::platform
