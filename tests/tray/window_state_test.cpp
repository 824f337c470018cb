/*
 * Exercises the tray's rules for showing, hiding, fading, closing and quitting against an
 * in-memory platform. The fixture joins a temporary data directory, that platform and an App; a
 * test then adds the stored settings, tray state and window it needs, in that order. Calls such as
 * show_main_window are followed by run_until_idle before the window is checked, since part of
 * their work is queued. Waits add up in platform->slept, so timing can be compared exactly.
 */
#include "tray/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/memory/memory_platform.h"
#include "tests/support/temp_dir.h"
#include "tray/state.h"

namespace sonalto::tray {
namespace {

using namespace std::chrono_literals;
using platform::memory::MemoryPlatform;
using platform::memory::MemoryWindow;

// Member order matters: app is built from platform, and temp, declared first, is destroyed last,
// after both other members.
class WindowState : public ::testing::Test {
 protected:
  // A destructor body runs before the members are destroyed, so the platform is reset while app
  // and temp still exist.
  ~WindowState() override { platform->reset(); }
  WindowState() : platform(std::make_shared<MemoryPlatform>()), app(platform) {
    platform->data_dir = temp.path();
  }

  // The unnamed stream closes at the end of the statement, so the text is on disk before a later
  // create_state reads the stored settings.
  void write_settings(std::string_view text) {
    std::ofstream(temp.path() / "settings.json") << text;
  }

  // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
  // carries on.
  void create_state(TrayBaseOptions options = {}) {
    ASSERT_TRUE(create_tray_base_state(app, options));
  }

  // The window starts hidden, so finding it visible later proves that the code under test showed
  // it.
  void create_main_window() {
    platform::WebviewWindowSpec spec;
    spec.label = "main";
    spec.visible = false;
    ASSERT_TRUE(platform->create_webview_window(spec));
  }

  MemoryWindow& main_window() { return platform->window("main"); }
  std::shared_ptr<WindowFlags> flags() { return app.singleton<WindowFlags>(); }

  testing::TempDir temp;
  std::shared_ptr<MemoryPlatform> platform;
  App app;
};

// The show lifts the window with above=1 before focus and lowers it afterwards, so it comes to the
// front without staying topmost. The exact log pins that order.
TEST_F(WindowState, ShowRaisesOnceThenDropsTopmostUnlessKeptOnTop) {
  create_state();
  create_main_window();
  show_main_window(app);
  platform->run_until_idle();
  EXPECT_TRUE(main_window().visible);
  EXPECT_EQ(main_window().log, (std::vector<std::string>{"unminimize", "show", "present", "above=1",
                                                         "focus", "above=0", "above=0"}));
  EXPECT_TRUE(flags()->visible);
  EXPECT_TRUE(flags()->shown_once);

  app.state<TrayBaseState>()->change_settings([](auto& s) { s.always_on_top = true; });
  // Cleared after the settings change, so the next comparison holds just the second show. It must
  // contain no above entry, because above=0 would undo always_on_top.
  main_window().log.clear();
  show_main_window(app);
  platform->run_until_idle();
  EXPECT_EQ(main_window().log,
            (std::vector<std::string>{"unminimize", "show", "present", "focus"}));
}

// No window is created, so the show gives up and leaves shown_once false; a later page load may
// then still show the window.
TEST_F(WindowState, ShowWaitsBrieflyForAWindowThatIsNotThereYet) {
  show_main_window(app);
  platform->run_until_idle();
  EXPECT_EQ(platform->slept, 50ms);  // six looks, five waits of 10 ms
  EXPECT_FALSE(flags()->shown_once);
}

// The "main" label wins even over a window created earlier; another label is used only as a
// fallback, and no window at all gives nullopt.
TEST_F(WindowState, FindsAnyWindowWhenNoneCarriesTheMainLabel) {
  EXPECT_EQ(find_main_window(app), std::nullopt);
  platform::WebviewWindowSpec spec;
  spec.label = "other";
  ASSERT_TRUE(platform->create_webview_window(spec));
  EXPECT_EQ(find_main_window(app), "other");
  create_main_window();
  EXPECT_EQ(find_main_window(app), "main");
}

// Where native opacity works, the page's own style is cleared, otherwise the content would fade
// twice. Values are clamped to 0 to 1 on the way to the page: 3 becomes 1 and -1 becomes 0.
TEST_F(WindowState, OpacityIsNativeWhereTheScreenBlendsElseThePageFades) {
  create_main_window();
  apply_opacity(app, 0.5);
  EXPECT_EQ(main_window().native_opacity, 0.5);
  EXPECT_EQ(main_window().scripts.back(), "document.documentElement.style.opacity = '';");

  platform->composited = false;
  apply_opacity(app, 0.5);
  EXPECT_EQ(main_window().scripts.back(), "document.documentElement.style.opacity = '0.5';");
  apply_opacity(app, 3);
  EXPECT_EQ(main_window().scripts.back(), "document.documentElement.style.opacity = '1';");
  apply_opacity(app, -1);
  EXPECT_EQ(main_window().scripts.back(), "document.documentElement.style.opacity = '0';");
}

TEST_F(WindowState, InitialStateShowsTheWindowOnceAndAppliesStoredSwitches) {
  // Written before create_state, so that the state starts with these values.
  write_settings(R"({"opacity": 0.5, "alwaysOnTop": true})");
  create_state();
  create_main_window();
  apply_initial_window_state(app);
  platform->run_until_idle();
  EXPECT_TRUE(main_window().visible);
  EXPECT_TRUE(main_window().always_on_top);
  EXPECT_EQ(main_window().native_opacity, 0.5);
  // The fallback thread saw the window shown and showed it no more.
  EXPECT_EQ(std::count(main_window().log.begin(), main_window().log.end(), "show"), 1);

  main_window().log.clear();
  apply_initial_window_state(app);  // a second call never shows again
  platform->run_until_idle();
  EXPECT_EQ(std::count(main_window().log.begin(), main_window().log.end(), "show"), 0);
}

// Each failed show costs five waits of 10 ms, so with the pauses between the shows the total is
// 150 + 400 + 1200 + 200 = 1950 ms.
TEST_F(WindowState, FallbackShowsRetryWhileTheWindowIsMissing) {
  create_state();
  apply_initial_window_state(app);  // no window yet: every show finds nothing
  platform->run_until_idle();
  // 150 ms, then 400 ms and 1.2 s between the retries, plus 50 ms for each of four shows.
  EXPECT_EQ(platform->slept, 150ms + 400ms + 1200ms + 4 * 50ms);
}

TEST_F(WindowState, StartedMinimisedStaysHiddenByArgumentOrByStoredSetting) {
  for (bool by_argument : {true, false}) {
    SCOPED_TRACE(by_argument ? "argument" : "stored");
    // Each round gets its own platform, directory and App, so the argument pushed in the first
    // cannot affect the second, which relies on the stored setting.
    auto fresh = std::make_shared<MemoryPlatform>();
    testing::TempDir dir;
    fresh->data_dir = dir.path();
    App fresh_app(fresh);
    if (by_argument) {
      fresh->arguments.push_back("--start-minimised");
    } else {
      std::ofstream(dir.path() / "settings.json") << R"({"startMinimised": true})";
    }
    ASSERT_TRUE(create_tray_base_state(fresh_app, {}));
    platform::WebviewWindowSpec spec;
    spec.label = "main";
    spec.visible = false;
    ASSERT_TRUE(fresh->create_webview_window(spec));
    apply_initial_window_state(fresh_app);
    // The load is reported through the platform and then straight to the rule; neither path may
    // show a window that was started minimised.
    fresh->finish_load("main", "https://music.orchard.com/");
    page_load_rule(fresh_app, {"main", platform::LoadEvent::finished, "https://x/"});
    fresh->run_until_idle();
    EXPECT_FALSE(fresh->window("main").visible);
    EXPECT_TRUE(started_minimised(fresh_app));

    show_main_window(fresh_app);  // the tray can still bring it up
    fresh->run_until_idle();
    EXPECT_TRUE(fresh->window("main").visible);
  }
}

// Three things gate the show: the event must be finished, the label must be "main", and the window
// must not have been shown before.
TEST_F(WindowState, PageLoadShowsOnlyAFinishedMainLoadBeforeAnyShow) {
  create_state();
  create_main_window();
  page_load_rule(app, {"main", platform::LoadEvent::started, "https://x/"});
  page_load_rule(app, {"other", platform::LoadEvent::finished, "https://x/"});
  platform->run_until_idle();
  EXPECT_FALSE(main_window().visible);

  page_load_rule(app, {"main", platform::LoadEvent::finished, "https://x/"});
  platform->run_until_idle();
  EXPECT_TRUE(main_window().visible);

  hide_main_window(app);
  page_load_rule(app, {"main", platform::LoadEvent::finished, "https://x/"});
  platform->run_until_idle();
  EXPECT_FALSE(main_window().visible);  // shown once already: a later load leaves it hidden
}

TEST_F(WindowState, CloseHidesUntilTheQuitFlagIsSet) {
  create_state();
  create_main_window();
  show_main_window(app);
  platform->run_until_idle();
  // The last value is the focus state, which matters for focus_changed events; here it is just
  // filled in.
  const platform::WindowEvent close{"main", platform::WindowEventKind::close_requested, false};
  // True means the rule has taken over the close and hides the window instead. Once the quit flag
  // is set it returns false and the close may go ahead.
  EXPECT_TRUE(window_event_rule(app, close));
  platform->run_until_idle();
  EXPECT_FALSE(main_window().visible);
  EXPECT_FALSE(flags()->visible);

  app.state<QuitFlag>()->value = true;
  EXPECT_FALSE(window_event_rule(app, close));
  EXPECT_FALSE(window_event_rule(app, {"other", platform::WindowEventKind::close_requested}));
}

// No window exists here: the rule updates the visible flag from the event alone, and events from
// other labels leave it as it was.
TEST_F(WindowState, FocusChangesFollowTheVisibleFlag) {
  create_state();
  window_event_rule(app, {"main", platform::WindowEventKind::focus_changed, true});
  EXPECT_TRUE(flags()->visible);
  window_event_rule(app, {"main", platform::WindowEventKind::focus_changed, false});
  EXPECT_FALSE(flags()->visible);
  window_event_rule(app, {"other", platform::WindowEventKind::focus_changed, true});
  EXPECT_FALSE(flags()->visible);
}

TEST_F(WindowState, QuitRunsTheHookThenDestroysTheWindowAndExitsWithZero) {
  create_state();
  create_main_window();
  int runs = 0;
  app.state<TrayBaseState>()->set_before_quit([&](const App&) { ++runs; });
  quit_application(app);
  // The flag is set before run_until_idle, so a close request arriving during the quit is no
  // longer turned into a hide.
  EXPECT_TRUE(quit_flag_set(app));
  platform->run_until_idle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(platform->exit_code, 0);
  EXPECT_FALSE(platform->windows.contains("main"));
  EXPECT_EQ(platform->spawned, (std::vector<std::string>{"quit", "before-quit"}));
  // Passing false looks at the hook without taking it, so the null result shows that the quit
  // itself consumed it.
  EXPECT_EQ(app.state<TrayBaseState>()->before_quit(false), nullptr);  // consumed
}

TEST_F(WindowState, AHookThatHangsDelaysTheQuitByFiveSecondsAtMost) {
  create_state();
  create_main_window();
  app.state<TrayBaseState>()->set_before_quit([](const App&) {});
  // The name must match the thread the quit spawns for the hook. Held back, that thread never
  // finishes, and the quit goes on after its time limit with exit code 0.
  platform->held_threads.insert("before-quit");
  quit_application(app);
  platform->run_until_idle();
  EXPECT_EQ(platform->slept, 5s);
  EXPECT_EQ(platform->exit_code, 0);
}

// Passing false leaves the hook in place, so two calls give two runs. The count is read without
// run_until_idle: a call must have run the hook by the time it returns.
TEST_F(WindowState, AnUnconsumedHookStaysForTheNextRun) {
  create_state();
  int runs = 0;
  app.state<TrayBaseState>()->set_before_quit([&](const App&) { ++runs; });
  run_before_quit_hook(app, false);
  run_before_quit_hook(app, false);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace sonalto::tray
