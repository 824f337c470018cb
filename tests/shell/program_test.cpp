// The program as a whole over the in-memory platform: start-up, what the window, the tray and
// the desktop ask of it, and how it ends.
#include "shell/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "shell/bar_title.h"
#include "shell/cookies/cookie_store.h"
#include "shell/interface_font.h"
#include "shell/links.h"
#include "shell/main_window.h"
#include "shell/scripts/scripts.h"
#include "tests/support/cookies.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::memory::MemoryPlatform;
using platform::memory::MemoryWindow;

using testing::in_jar;
using testing::stored;

// The program is held as an optional and built only when a test starts it. Until then a test can
// still change the configuration, write files into the data folder or make the in-memory platform
// fail. Checks then read what the platform recorded.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    config.display_name = "Sonalto";
    config.version = "2.0.6";
    config.start_url = "https://music.orchard.com";
    config.data_dir = temp.path() / "app.sonalto.Sonalto";
  }
  // Runs before the members are destroyed, so the loop is reset while the program still exists.
  ~ProgramTest() override { memory.loop.reset(); }

  // The program started, without running the loop.
  Program& started() {
    program.emplace(memory.platform(), config);
    // An EXPECT, since a function returning a reference cannot use ASSERT. A test that wants the
    // start to fail calls start() on the program itself.
    EXPECT_TRUE(program->start());
    return *program;
  }
  // The program started, and the loop run until the start is done.
  Program& start() {
    auto& running = started();
    memory.loop.run_until_idle();
    return running;
  }

  // This program ends, and the next one starts with the same configuration on `next`.
  std::unique_ptr<Program> start_again(MemoryPlatform& next) {
    // The first program has to be gone before the next is built. Both use the same data folder,
    // and a copy started on a folder in use ends at once without a window. When no program was
    // started, the reset does nothing.
    program.reset();
    memory.loop.reset();
    auto again = std::make_unique<Program>(next.platform(), config);
    EXPECT_TRUE(again->start());
    next.loop.run_until_idle();
    // The caller must keep the result, because dropping it ends the program. It also resets the
    // loop of next itself, as the fixture's destructor knows only its own platform.
    return again;
  }

  MemoryWindow& window() { return memory.window(); }
  platform::memory::MemoryTrayIcon& icon() { return memory.tray_icon(); }
  std::filesystem::path settings_file() { return config.data_dir / "settings.json"; }
  std::filesystem::path cookie_file() { return config.data_dir / "cookies.json"; }
  void write_settings(std::string_view text) {
    // Before the first start the data folder does not exist yet, so it is made here.
    std::filesystem::create_directories(config.data_dir);
    // A failed ASSERT leaves only this helper, and the test goes on. Mode 0600 lets only the owner
    // read and write the file.
    ASSERT_TRUE(files::write_file_atomically(settings_file(), text, 0600));
  }
  long shows() const {
    // Counts since the log was last cleared, and only for the first window. Without a window,
    // at(0) throws.
    return std::ranges::count(memory.windows.windows.at(0)->log, std::string("show"));
  }

  // Destroyed in reverse order: the program first, then the configuration and the platform it runs
  // on, and the folder last.
  testing::TempDir temp;
  MemoryPlatform memory;
  ShellConfig config;
  std::optional<Program> program;
};

TEST_F(ProgramTest, StartsWithAHiddenFramelessWindowOnTheLoadingPageThenLoadsTheService) {
  ::testing::internal::CaptureStderr();
  // Uses started() and not start(), so the checks up to the run of the loop see the window as the
  // start alone leaves it, with only the loading page asked for.
  started();
  const auto& spec = window().spec;
  EXPECT_EQ(spec.title, "Sonalto");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 800);
  EXPECT_FALSE(spec.decorations);
  EXPECT_FALSE(window().decorations);
  EXPECT_EQ(spec.data_directory, config.data_dir / "webview");
  EXPECT_TRUE(std::filesystem::is_directory(spec.data_directory));
  EXPECT_EQ(spec.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/26.0 Safari/605.1.15");
  // Which world each runs in is EveryLoadEventRunsThePageScriptsAgain's.
  const std::string font_setup = interface_font_script("");
  // The order is part of the check, because the scripts are compared by position. The channel
  // comes first, and the font setup stands before the font fix.
  const std::pair<std::string_view, platform::ScriptFrames> expected_scripts[] = {
      {scripts::k_channel_script, platform::ScriptFrames::top_only},
      {scripts::k_page_style_script, platform::ScriptFrames::all},
      {font_setup, platform::ScriptFrames::all},
      {scripts::k_font_fix_script, platform::ScriptFrames::all},
      {scripts::k_toolbar_hide_script, platform::ScriptFrames::all},
      {scripts::k_window_chrome_script, platform::ScriptFrames::top_only},
      {scripts::k_media_session_script, platform::ScriptFrames::top_only},
      {scripts::k_key_systems_script, platform::ScriptFrames::top_only},
  };
  // An ASSERT, because the loop below indexes the window's scripts by the length of this table and
  // would read past the end of a shorter list.
  ASSERT_EQ(spec.scripts.size(), std::size(expected_scripts));
  for (std::size_t i = 0; i < std::size(expected_scripts); ++i) {
    EXPECT_EQ(spec.scripts[i].source, expected_scripts[i].first) << i;
    EXPECT_EQ(spec.scripts[i].frames, expected_scripts[i].second) << i;
  }
  EXPECT_EQ(window().navigations, (std::vector<std::string>{"sonalto://app/index.html"}));
  // Created hidden, then shown once by the start, before anything loads.
  EXPECT_EQ(window().log.front(), "above=0");
  EXPECT_EQ(shows(), 1);

  memory.loop.run_until_idle();
  // Nothing stored: one look at the cookie file, then the service.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[cookies] no persisted cookies\n");
  EXPECT_EQ(window().navigations,
            (std::vector<std::string>{"sonalto://app/index.html", "https://music.orchard.com/"}));
  EXPECT_TRUE(window().visible);
  // Still one: neither the end of the restore nor the load of the service shows the window a
  // second time.
  EXPECT_EQ(shows(), 1);
  // The start writes the file even though there was none, with the default values and no newline
  // at its end.
  EXPECT_EQ(testing::read(settings_file()),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");
  // The configured address has no path, and serialising it adds the slash.
  EXPECT_EQ(program->home().serialize(), "https://music.orchard.com/");
  EXPECT_TRUE(program->cookie_sync().polling());
  EXPECT_EQ(icon().spec.tooltip, "Sonalto");
  EXPECT_TRUE(icon().visible);
  EXPECT_FALSE(memory.loop.exit_code.has_value());
}

TEST_F(ProgramTest, RunEndsWithZeroAndAnUnparsableStartUrlFallsBackToTheCloudWebHost) {
  config.start_url = "not a url";
  // run() builds its own program and the fixture's stays empty, so the result is read from the
  // platform, which outlives the run.
  ASSERT_EQ(run(memory.platform(), config), 0);
  EXPECT_EQ(window().navigations.back(), "https://www.orchardcloud.com/");
}

TEST_F(ProgramTest, ASettingsFileThatIsNotUtf8StopsStartUpAndIsLeftAlone) {
  // The byte 0xff cannot occur in UTF-8, so the text is refused before its JSON matters.
  const std::string bad = "{\"opacity\": \xff}";
  write_settings(bad);
  // The start ends with 101 before a window or an icon is made. A good start writes this file, so
  // the unchanged bytes show that it stopped before that point.
  EXPECT_EQ(run(memory.platform(), config), 101);
  EXPECT_EQ(testing::read(settings_file()), bad);
  EXPECT_TRUE(memory.windows.windows.empty());
  EXPECT_TRUE(memory.tray.icons.empty());
}

TEST_F(ProgramTest, WithoutATrayStartUpFails) {
  memory.tray.create_error = "no tray here";
  program.emplace(memory.platform(), config);
  auto started_up = program->start();
  ASSERT_FALSE(started_up);
  // The platform's own message comes back unchanged as the error of start().
  EXPECT_EQ(started_up.error(), "no tray here");
}

TEST_F(ProgramTest, EveryLoadEventRunsThePageScriptsAgainInOrderEachInItsWorld) {
  start();
  using platform::ScriptWorld;
  // Only the media and key-system scripts share the page's world; the title bar and the
  // channel do not.
  // No font in the desktop's settings: the font rules use the engine's idea of it.
  const std::string font_setup = interface_font_script("");
  const std::pair<std::string_view, ScriptWorld> expected[] = {
      {scripts::k_channel_script, ScriptWorld::program},
      {scripts::k_page_style_script, ScriptWorld::program},
      {font_setup, ScriptWorld::program},
      {scripts::k_font_fix_script, ScriptWorld::program},
      {scripts::k_toolbar_hide_script, ScriptWorld::program},
      {scripts::k_window_chrome_script, ScriptWorld::program},
      {scripts::k_media_session_script, ScriptWorld::page},
      {scripts::k_key_systems_script, ScriptWorld::page},
  };
  ASSERT_EQ(window().spec.scripts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the index and not two whole scripts.
    EXPECT_TRUE(window().spec.scripts[i].source == expected[i].first) << i;
    EXPECT_EQ(window().spec.scripts[i].world, expected[i].second) << i;
  }
  for (auto event : {platform::LoadEvent::started, platform::LoadEvent::finished}) {
    for (bool maximized : {false, true}) {
      window().maximized = maximized;
      // Both lists are emptied together, because entry i of the worlds belongs to entry i of the
      // scripts.
      window().scripts.clear();
      window().script_worlds.clear();
      window().spec.handlers.on_page_load(event, "https://music.orchard.com/");
      // A run of 0 ms carries out what the callback queued without moving the clock, so no timed
      // work gets mixed in.
      memory.loop.run_for(0ms);
      // Then the bar the page got anew is told whether the window is maximised, the page's
      // zoom and what to say.
      const std::string told[] = {maximized_script(maximized), zoom_script(1.0),
                                  bar_title_script({"Sonalto", false})};
      // Eight page scripts and three that tell the bar its state make eleven, for each of the four
      // combinations of load event and window state.
      ASSERT_EQ(window().scripts.size(), std::size(expected) + std::size(told));
      for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_TRUE(window().scripts[i] == expected[i].first) << i;
        EXPECT_EQ(window().script_worlds[i], expected[i].second) << i;
      }
      for (std::size_t i = 0; i < std::size(told); ++i) {
        EXPECT_EQ(window().scripts[std::size(expected) + i], told[i]) << i;
        EXPECT_EQ(window().script_worlds[std::size(expected) + i], ScriptWorld::program) << i;
      }
    }
  }
}

TEST_F(ProgramTest, TheFontRulesHearTheDesktopsInterfaceFamily) {
  // A font description with family, weight and size. Only the family, Noto Sans, may reach the
  // page, so Medium and 10 have to be cut off.
  memory.desktop.font = "Noto Sans Medium 10";
  start();
  // Index 2 is the font setup and index 3 the font fix, as in the tables above: the family changes
  // the first and leaves the second as it is.
  EXPECT_EQ(window().spec.scripts[2].source, interface_font_script("Noto Sans"));
  EXPECT_TRUE(window().spec.scripts[3].source == scripts::k_font_fix_script);
}

TEST_F(ProgramTest, TheBarHearsWhenTheWindowIsMaximisedOrRestoredByAnyMeans) {
  start();
  for (bool maximized : {true, false, true}) {
    window().scripts.clear();
    window().script_worlds.clear();
    // As the window manager reports it, before the window's own flag has moved.
    window().spec.handlers.on_maximized_changed(maximized);
    memory.loop.run_for(0ms);
    // Exactly one script: a change of the window's state does not run the page scripts again, as a
    // load does.
    ASSERT_EQ(window().scripts.size(), 1u);
    EXPECT_EQ(window().scripts[0], maximized_script(maximized));
    EXPECT_EQ(window().script_worlds[0], platform::ScriptWorld::program);
  }
  // The value is stored first and the setter is called only if it exists. The script therefore
  // also works on a page that has not defined the setter yet, and the stored value is there for it
  // later.
  EXPECT_EQ(maximized_script(true),
            "window.__sonaltoMaximized = true; if (window.__sonaltoSetMaximized) "
            "window.__sonaltoSetMaximized(true);");
}

TEST_F(ProgramTest, EachStartEndsFullyOpaqueAndKeepsTheStoredSwitches) {
  write_settings(R"({"opacity": 0.5, "alwaysOnTop": true})");
  start();
  auto settings = testing::read(settings_file());
  // The stored 0.5 is replaced in the file as well as on the window, while the other switch keeps
  // its stored value.
  EXPECT_NE(settings.find("\"opacity\": 1.0"), std::string::npos);
  EXPECT_NE(settings.find("\"alwaysOnTop\": true"), std::string::npos);
  EXPECT_EQ(window().native_opacity, 1.0);
  EXPECT_TRUE(window().always_on_top);
}

TEST_F(ProgramTest, StartedMinimisedTheWindowStaysHiddenWhileTheServiceLoads) {
  // The argument holds for this start alone. The stored switch by itself does not hide the window,
  // as the next test shows.
  config.args = {"--start-minimised"};
  start();
  EXPECT_FALSE(window().visible);
  EXPECT_EQ(shows(), 0);
  EXPECT_EQ(window().navigations.back(), "https://music.orchard.com/");
  // A finished load is a moment at which a window could be brought up. One started minimised has
  // to stay hidden through it.
  window().spec.handlers.on_page_load(platform::LoadEvent::finished, "https://music.orchard.com/");
  memory.loop.run_for(0ms);
  EXPECT_FALSE(window().visible);
  program->on_second_instance();  // starting it again brings it up
  EXPECT_TRUE(window().visible);
}

TEST_F(ProgramTest, StartMinimisedOnAStartFromTheMenuShowsTheWindowAndRenewsTheLoginEntry) {
  write_settings(R"({"startMinimised": true})");
  start();
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(shows(), 1);
  // The stored switch has the login entry written again on this start, although nobody touched the
  // menu.
  EXPECT_EQ(memory.desktop.launch_at_login, true);
}

TEST_F(ProgramTest, WithStartMinimisedOffNoLoginEntryIsWritten) {
  start();
  // Empty and not false: the desktop was not asked for anything, whereas turning the switch off in
  // the menu records false.
  EXPECT_EQ(memory.desktop.launch_at_login, std::nullopt);
}

TEST_F(ProgramTest, AnExitRequestIsHeldOffOnceWhileTheSignInIsSavedThenEndsWithZero) {
  start();
  window().jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  // True means the exit is held off. The program then saves the cookies and ends the loop itself.
  EXPECT_TRUE(program->on_exit_requested());
  EXPECT_FALSE(memory.loop.exit_code.has_value());
  // A second request while the first is being handled goes straight through.
  EXPECT_FALSE(program->on_exit_requested());
  // The jar answers at once here, so the save and the exit need no time on the clock.
  memory.loop.run_for(0ms);
  EXPECT_EQ(memory.loop.exit_code, 0);
  EXPECT_NE(testing::read(cookie_file()).find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);
}

TEST_F(ProgramTest, AnExitAfterTheProgramChoseToQuitIsNotHeldOff) {
  start();
  icon().choose("Quit");
  EXPECT_TRUE(program->quitting());
  // Once Quit is chosen the program is already on its way out, so the request is let through with
  // false, even though the loop has not run yet.
  EXPECT_FALSE(program->on_exit_requested());
}

TEST_F(ProgramTest, QuitSavesHidesTheWindowAndTheIconAndExitsWithZero) {
  start();
  window().jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  icon().choose("Quit");
  icon().choose("Quit");  // once is enough
  memory.loop.run_for(0ms);
  EXPECT_EQ(memory.loop.exit_code, 0);
  EXPECT_FALSE(window().visible);
  // Two choices of Quit, one hide: the second finds the quit under way and does nothing.
  EXPECT_EQ(std::ranges::count(window().log, std::string("hide")), 1);
  EXPECT_FALSE(icon().visible);
  // The poll has to be over too, or it would go on reading the jar of a program that has ended.
  EXPECT_FALSE(program->cookie_sync().polling());
  EXPECT_NE(testing::read(cookie_file()).find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);
}

// Not on the fixture, because the program runs twice: each round has its own folder, platform and
// configuration, so nothing carries over from the first way of ending.
TEST(ProgramEnding, EveryWayOfEndingCancelsTheDownloadsUnderWayOnce) {
  for (bool from_tray : {true, false}) {
    SCOPED_TRACE(from_tray ? "Quit in the tray" : "a signal");
    testing::TempDir temp;
    MemoryPlatform memory;
    ShellConfig config;
    config.display_name = "Sonalto";
    config.start_url = "https://music.orchard.com";
    config.data_dir = temp.path() / "app.sonalto.Sonalto";
    Program program(memory.platform(), config);
    ASSERT_TRUE(program.start());
    memory.loop.run_until_idle();
    if (from_tray) {
      memory.tray_icon().choose("Quit");
    } else {
      EXPECT_TRUE(program.on_exit_requested());
    }
    memory.loop.run_for(0ms);
    EXPECT_EQ(memory.loop.exit_code, 0);
    // Exactly one entry, so downloads are neither left running nor cancelled a second time on the
    // way out.
    EXPECT_EQ(std::ranges::count(memory.window().log, std::string("cancel_downloads")), 1);
    // Reset inside the round, before the program and then the platform are destroyed at its end.
    memory.loop.reset();
  }
}

TEST_F(ProgramTest, AStalledSaveDelaysTheQuitByFiveSecondsAtMost) {
  start();
  // The jar does not answer when its cookies are listed, so the save cannot finish and only the
  // time limit can end the program.
  window().jar.list_hangs = true;
  ::testing::internal::CaptureStderr();
  icon().choose("Quit");
  memory.loop.run_for(5s - 1ms);
  // Noted here because the next millisecond is expected to set the exit code. Together the two
  // runs place the exit at exactly 5 s.
  bool ended_early = memory.loop.exit_code.has_value();
  memory.loop.run_for(1ms);
  auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ended_early);
  // A save that was given up still ends with zero. The line in the log is the only sign of it.
  EXPECT_EQ(memory.loop.exit_code, 0);
  EXPECT_FALSE(window().visible);
  EXPECT_EQ(log, "[cookies] persist: not saved within 5 s\n");
}

TEST_F(ProgramTest, CloseHidesTheWindowAlsoWhileTheProgramQuits) {
  start();
  // The tray has to count as shown. Otherwise a close minimises the window instead of hiding it.
  icon().set_shown(true);
  // True means the program has dealt with the close itself, so the window is not destroyed.
  EXPECT_TRUE(window().request_close());
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(window().destroyed);
  icon().spec.on_icon_event({platform::TrayIconEvent::Kind::click, 1, true});
  EXPECT_TRUE(window().visible);

  // The quit waits on the save, and a close comes meanwhile: the window goes from the screen,
  // but the view the save reads stays until the program has ended.
  window().jar.list_hangs = true;
  icon().choose("Quit");
  EXPECT_TRUE(window().request_close());
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(window().destroyed);
  // The hanging list uses up the whole limit for the save, and the view is still there at the end
  // of it.
  memory.loop.run_for(5s);
  EXPECT_EQ(memory.loop.exit_code, 0);
  EXPECT_FALSE(window().destroyed);
}

TEST_F(ProgramTest, WithNoTrayToComeBackFromCloseMinimisesAndStartMinimisedStartsMinimised) {
  config.args = {"--start-minimised"};
  start();
  EXPECT_FALSE(window().visible);
  // The window was started hidden for the tray. With no tray to bring it back it would be out of
  // reach, so it is shown, but minimised.
  icon().set_shown(false);
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().minimized);

  icon().choose("Show Sonalto");
  EXPECT_FALSE(window().minimized);
  EXPECT_TRUE(window().request_close());
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().minimized);

  // A tray that comes later takes the window on the next close.
  icon().set_shown(true);
  // The window is brought back first, so that the close that follows starts from a visible window.
  icon().choose("Show Sonalto");
  EXPECT_TRUE(window().request_close());
  EXPECT_FALSE(window().visible);
}

TEST_F(ProgramTest, StartMinimisedTwiceLeavesEverythingAsItWasAndShowsTheWindowOnce) {
  start();
  icon().set_shown(true);
  icon().choose("Hide Sonalto");  // not in the menu: nothing
  EXPECT_TRUE(window().request_close());
  // Read after the close, because the first close into the tray writes a setting of its own, the
  // mark that the notice was shown. Read any earlier, it would differ from the file at the end.
  const auto file_before = testing::read(settings_file());
  // Cleared so that shows() counts only from here and leaves out the show made by the start.
  window().log.clear();

  icon().choose("Start Minimised");
  EXPECT_EQ(memory.desktop.launch_at_login, true);
  // The tests reach the tray's ticks by position: entry 2 is Start Minimised and entry 3 is Track
  // Notifications.
  EXPECT_TRUE(icon().spec.menu[2].checked);
  EXPECT_FALSE(window().visible);
  EXPECT_NE(testing::read(settings_file()).find("\"startMinimised\": true"), std::string::npos);

  icon().choose("Start Minimised");
  EXPECT_EQ(memory.desktop.launch_at_login, false);
  EXPECT_FALSE(icon().spec.menu[2].checked);
  EXPECT_EQ(testing::read(settings_file()), file_before);
  // Turning the switch off brings the hidden window up, while turning it on left it hidden.
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(shows(), 1);
}

TEST_F(ProgramTest, TheFirstCloseIntoTheTraySaysOnceThatSonaltoKeepsPlayingThere) {
  start();
  // Without a tray the close only minimises, and that must not use up the one notice. The first
  // close into the tray still has to give it.
  icon().set_shown(false);
  EXPECT_TRUE(window().request_close());  // minimised: nothing to explain
  EXPECT_TRUE(memory.desktop.notifications.empty());
  icon().set_shown(true);
  icon().choose("Show Sonalto");
  EXPECT_TRUE(window().request_close());
  icon().choose("Show Sonalto");
  EXPECT_TRUE(window().request_close());
  // Two closes went into the tray and one notification came.
  ASSERT_EQ(memory.desktop.notifications.size(), 1u);
  EXPECT_EQ(memory.desktop.notifications[0].first, "Sonalto keeps playing in the tray");
  EXPECT_NE(memory.desktop.notifications[0].second.find("Quit"), std::string::npos);
  EXPECT_NE(testing::read(settings_file()).find("\"closedToTrayNoticeShown\": true"),
            std::string::npos);

  MemoryPlatform next;
  // The name is not used again, but it keeps the second program alive for the checks below.
  auto again = start_again(next);
  next.tray_icon().set_shown(true);
  EXPECT_TRUE(next.window().request_close());
  EXPECT_FALSE(next.window().visible);
  // The mark in the settings file carries over, so the first close of the new start says nothing.
  EXPECT_TRUE(next.desktop.notifications.empty());
  next.loop.reset();
}

TEST_F(ProgramTest, CtrlWHidesTheWindowAsCloseDoesAndCtrlQQuits) {
  start();
  icon().set_shown(true);
  auto& handlers = window().spec.handlers;
  EXPECT_TRUE(handlers.on_key_press({'w', true}));
  memory.loop.run_until_idle();
  EXPECT_FALSE(window().visible);
  // Ctrl+W takes the same way as a close, including the notice on the first one.
  EXPECT_EQ(memory.desktop.notifications.size(), 1u);
  EXPECT_FALSE(program->quitting());
  EXPECT_TRUE(handlers.on_key_press({'q', true}));
  memory.loop.run_until_idle();
  EXPECT_TRUE(program->quitting());
  EXPECT_EQ(memory.loop.exit_code, 0);
}

TEST_F(ProgramTest, TrackNotificationsTickTurnsThemOffAndOnAndIsKept) {
  start();
  // Takes the platform as an argument, because the same report is sent to the first program and
  // later to the one started after it.
  auto new_track = [&](MemoryPlatform& on, std::string_view title) {
    on.window().post_message(std::string(R"({"type":"media","state":{"media":true,)") +
                             R"("paused":false,"metadata":{"title":")" + std::string(title) +
                             R"("}}})");
  };
  EXPECT_TRUE(icon().spec.menu[3].checked);
  icon().choose("Track Notifications");
  EXPECT_FALSE(icon().spec.menu[3].checked);
  EXPECT_NE(testing::read(settings_file()).find("\"trackNotifications\": false"),
            std::string::npos);
  new_track(memory, "One");
  // Five seconds are well beyond the one second a track has to stay before it is told, so silence
  // here comes from the switch and not from the wait.
  memory.loop.run_for(5s);
  EXPECT_TRUE(memory.desktop.notifications.empty());

  MemoryPlatform next;
  auto again = start_again(next);
  // The new start reads the switch from the file, and its menu shows it unticked before anybody
  // touches it.
  EXPECT_FALSE(next.tray_icon().spec.menu[3].checked);
  next.tray_icon().choose("Track Notifications");
  EXPECT_TRUE(next.tray_icon().spec.menu[3].checked);
  new_track(next, "Two");
  next.loop.run_for(5s);
  EXPECT_EQ(next.desktop.notifications.size(), 1u);
  next.loop.reset();
}

TEST_F(ProgramTest, TheBarSaysTheNameOrTheHostOfAnOutsidePageAndRunsNothingAsTracksChange) {
  start();
  // Searches from the end for the latest title script, because a load runs many others around it.
  // The result is empty if the bar was told nothing.
  auto said = [&] {
    for (auto it = window().scripts.rbegin(); it != window().scripts.rend(); ++it) {
      if (it->starts_with("window.__sonaltoBarTitle")) return *it;
    }
    return std::string();
  };
  auto& handlers = window().spec.handlers;
  handlers.on_page_load(platform::LoadEvent::finished, "https://music.orchard.com/");
  memory.loop.run_for(0ms);
  EXPECT_EQ(said(), bar_title_script({"Sonalto", false}));
  auto scripts_before = window().scripts.size();
  window().post_message(R"({"type":"media","state":{"media":true,"paused":false,)"
                        R"("metadata":{"title":"One","artist":"Band"}}})");
  memory.loop.run_for(0ms);
  // The count is unchanged: a new track does not run even a title script in the page.
  EXPECT_EQ(window().scripts.size(), scripts_before);
  handlers.on_page_load(platform::LoadEvent::finished, "https://elsewhere.example/page");
  memory.loop.run_for(0ms);
  // For a page outside the service the bar gets the host and true; for the service's own hosts it
  // gets the name and false.
  EXPECT_EQ(said(), bar_title_script({"elsewhere.example", true}));
  handlers.on_page_load(platform::LoadEvent::finished, "https://www.orchardcloud.com/");
  memory.loop.run_for(0ms);
  EXPECT_EQ(said(), bar_title_script({"Sonalto", false}));
}

TEST_F(ProgramTest, AFailedLoginItemStillFollowsTheStoredSwitch) {
  start();
  memory.desktop.launch_at_login_fails = true;
  icon().choose("Start Minimised");
  // The tick shows the stored switch, not whether the desktop accepted the login entry.
  EXPECT_TRUE(icon().spec.menu[2].checked);
  EXPECT_NE(testing::read(settings_file()).find("\"startMinimised\": true"), std::string::npos);
}

TEST_F(ProgramTest, AlwaysOnTopFromTheSettingsSurvivesHidingAndShowing) {
  write_settings(R"({"alwaysOnTop": true})");
  start();
  icon().set_shown(true);
  EXPECT_TRUE(window().always_on_top);
  EXPECT_TRUE(window().request_close());
  // Kept on top, a show does not drop the topmost state.
  window().log.clear();
  icon().choose("Show Sonalto");
  // The whole list is compared, so an entry such as above=0, which the start writes, would fail
  // the test if showing dropped the topmost state.
  EXPECT_EQ(window().log, (std::vector<std::string>{"unminimize", "show", "present", "focus"}));
  EXPECT_TRUE(window().always_on_top);
}

TEST_F(ProgramTest, APageGetsOneDownloadWithoutAClickAndAFrameNone) {
  start();
  auto& handlers = window().spec.handlers;
  platform::DownloadStart download{"https://music.orchard.com/a.bin", "https://music.orchard.com/",
                                   1, false, platform::DownloadFrame::top};
  // The result decides whether the download goes on. This one came without a click and is the
  // first, so it is allowed.
  EXPECT_TRUE(handlers.on_download_started(download));
  download.url = "https://music.orchard.com/b.bin";
  // The same page's second download without a click is refused, and the user is told about it.
  EXPECT_FALSE(handlers.on_download_started(download));
  ASSERT_EQ(memory.desktop.notifications.size(), 1u);
  EXPECT_EQ(memory.desktop.notifications[0].first, "Sonalto blocked a download");
  // A page that loads itself again gets none more, until the time has passed on the loop's clock.
  download.page = 2;
  EXPECT_FALSE(handlers.on_download_started(download));
  // The clock has stood still since the first download was allowed, so the spacing is waited out
  // in full.
  memory.loop.run_for(k_automatic_download_spacing);
  EXPECT_TRUE(handlers.on_download_started(download));
}

TEST_F(ProgramTest, TrayRefreshLoadsTheHomeAndOtherIdsDoNothing) {
  config.start_url = "not a url";
  start();
  // A reference, so its size follows later navigations, while the log below is a copy to compare
  // against.
  auto& navigations = window().navigations;
  auto log_before = window().log;
  auto before = navigations.size();
  icon().spec.on_menu("bogus");
  icon().spec.on_menu("version");
  icon().spec.on_menu("extra:refresh");  // an id the menu never had
  EXPECT_EQ(navigations.size(), before);
  EXPECT_EQ(window().log, log_before);
  icon().choose("Refresh");
  memory.loop.run_for(0ms);
  ASSERT_EQ(navigations.size(), before + 1);
  // Refresh goes to the home address. As the configured one cannot be parsed, that is the fallback
  // host.
  EXPECT_EQ(navigations.back(), "https://www.orchardcloud.com/");
}

TEST_F(ProgramTest, TitleBarCommandsComeOnlyFromTheChannelAndRunAfterItsCallback) {
  config.start_url = "https://www.orchardcloud.com.cn/notes";
  start();
  icon().set_shown(true);
  auto& handlers = window().spec.handlers;
  auto press = [&](std::string_view button) {
    window().post_message(R"({"type":"command","command":")" + std::string(button) + R"("})");
    // Waiting one spacing after each press keeps the commands below the rate limit, so none is
    // dropped here.
    memory.loop.run_for(k_command_spacing);
  };
  auto log_size = window().log.size();
  // The command is only queued in the callback, so the log must not grow until the loop has run.
  handlers.on_page_message(R"({"type":"command","command":"maximize"})");
  EXPECT_EQ(window().log.size(), log_size);  // queued, not done inside the callback
  memory.loop.run_for(k_command_spacing);
  EXPECT_TRUE(window().maximized);

  press("maximize");
  // The same command works both ways: on a maximised window it restores.
  EXPECT_FALSE(window().maximized);
  press("minimize");
  EXPECT_TRUE(window().minimized);
  press("close");
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(window().destroyed);  // hidden, not closed
  press("refresh");
  // Refresh from the bar loads home, with the path /notes of the configured address.
  EXPECT_EQ(window().navigations.back(), "https://www.orchardcloud.com.cn/notes");

  // The old reserved path is an ordinary address now: it runs nothing.
  auto navigations = window().navigations.size();
  window().maximized = false;
  handlers.on_page_load(platform::LoadEvent::started,
                        "https://www.orchardcloud.com.cn/__nimbus_win_chrome__/maximize");
  memory.loop.run_for(0ms);
  handlers.on_new_window("https://elsewhere.example/__nimbus_win_chrome__/refresh");
  memory.loop.run_for(1s);
  EXPECT_FALSE(window().maximized);
  EXPECT_EQ(window().navigations.size(), navigations);
}

TEST_F(ProgramTest, CommandsFasterThanAPersonPressesAreDropped) {
  start();
  auto toggles = [&] {
    // The one command alternates between the two entries, so both are counted to get the number
    // carried out.
    return std::ranges::count(window().log, std::string("maximize")) +
           std::ranges::count(window().log, std::string("unmaximize"));
  };
  auto before = toggles();
  for (int i = 0; i < 50; ++i)
    window().post_message(R"({"type":"command","command":"maximize"})");
  memory.loop.run_for(0ms);
  // All fifty messages arrive at the same moment of the loop's clock. Only a burst of
  // k_command_burst is carried out; the rest are dropped and not kept for later.
  EXPECT_EQ(toggles() - before, k_command_burst);
  memory.loop.run_for(k_command_spacing);
  window().post_message(R"({"type":"command","command":"maximize"})");
  memory.loop.run_for(0ms);
  // One spacing of waiting makes room for one more command, so the total is the burst plus one.
  EXPECT_EQ(toggles() - before, k_command_burst + 1);
  // Messages that name nothing are dropped with a line, never carried out.
  window().post_message(R"({"type":"command","command":"quit"})");
  window().post_message("not json");
  memory.loop.run_for(1s);
  EXPECT_FALSE(program->quitting());
}

TEST_F(ProgramTest, TheLoadingPageShownAgainMovesOnToThePlayer) {
  config.start_url = "https://www.orchardcloud.com/notes";
  // The loop must not have run yet, since the first half needs the restore still to come.
  started();
  auto& navigations = window().navigations;
  // At start the loading page is where the restore waits: it stays until the restore is done.
  window().finish_load("sonalto://app/index.html");
  auto at_start = navigations.size();
  memory.loop.run_for(0ms);
  // The finished load of the loading page alone does not lead to home while the restore is still
  // to be done.
  EXPECT_EQ(std::ranges::count(navigations, std::string("https://www.orchardcloud.com/notes")), 0);
  memory.loop.run_until_idle();
  ASSERT_GT(navigations.size(), at_start);
  EXPECT_EQ(navigations.back(), "https://www.orchardcloud.com/notes");
  window().finish_load("https://www.orchardcloud.com/notes");

  // Back to it, or a reload of it, later on.
  auto before = navigations.size();
  // With the restore done, the same event now leads on to home at once. Otherwise the user would
  // be left on the loading page.
  window().finish_load("sonalto://app/index.html");
  memory.loop.run_for(0ms);
  ASSERT_EQ(navigations.size(), before + 1);
  EXPECT_EQ(navigations.back(), "https://www.orchardcloud.com/notes");
}

TEST_F(ProgramTest, WhatPlaysIsInTheTitleAndANewTrackIsToldWhileTheWindowIsOutOfView) {
  start();
  auto report = [&](std::string_view title, bool paused) {
    window().post_message(std::string(R"({"type":"media","state":{"media":true,"paused":)") +
                          (paused ? "true" : "false") + R"(,"metadata":{"title":")" +
                          std::string(title) +
                          R"(","artist":"Band","album":"Record","artwork":[]}}})");
  };
  auto& handlers = window().spec.handlers;
  // The focus decides whether a new track is told: with it the user is taken to be looking at the
  // window.
  handlers.on_focus_changed(true);
  memory.loop.run_for(0ms);
  report("One", false);
  EXPECT_EQ(window().title, "One \u2013 Band");
  EXPECT_EQ(icon().spec.tooltip, "One \u2013 Band");
  EXPECT_TRUE(memory.desktop.notifications.empty());  // the user is looking at it

  handlers.on_focus_changed(false);
  memory.loop.run_for(0ms);
  report("Two", false);
  // Three replaces Two before any time has passed, so the one second is counted for Three.
  report("Three", false);
  // Told once it has stayed a second; Two never did.
  memory.loop.run_for(999ms);
  EXPECT_TRUE(memory.desktop.notifications.empty());
  memory.loop.run_for(1ms);
  ASSERT_EQ(memory.desktop.notifications.size(), 1u);
  EXPECT_EQ(memory.desktop.notifications.back(),
            (std::pair<std::string, std::string>{"Three", "Band \u2014 Record"}));
  report("Four", false);
  memory.loop.run_for(2s);
  // Four has been playing for 2 s, longer than the second it needs, but is held back because Three
  // was told only 2 s ago. It comes by the time 4 s have passed.
  EXPECT_EQ(memory.desktop.notifications.size(), 1u);  // too soon after Three
  memory.loop.run_for(2s);
  ASSERT_EQ(memory.desktop.notifications.size(), 2u);
  EXPECT_EQ(memory.desktop.notifications.back().first, "Four");
  // Each takes the last one's place.
  EXPECT_EQ(memory.desktop.notification_options[0].tag, memory.desktop.notification_options[1].tag);
  EXPECT_FALSE(memory.desktop.notification_options[1].tag.empty());

  report("Four", true);
  // On a pause both the title and the tooltip fall back to the program's name.
  EXPECT_EQ(window().title, "Sonalto");
  EXPECT_EQ(icon().spec.tooltip, "Sonalto");
  report("Four", false);  // playing on after a pause is no news
  report("Five", false);
  report("Five", true);  // paused before it was told: no news either
  // Ten seconds outlast both the wait for a track and the gap between two notifications, so Five
  // is not just late.
  memory.loop.run_for(10s);
  EXPECT_EQ(memory.desktop.notifications.size(), 2u);

  write_settings(R"({"trackNotifications": false})");
  MemoryPlatform next;
  auto again = start_again(next);
  next.window().post_message(
      R"({"type":"media","state":{"media":true,"paused":false,"metadata":{"title":"Four"}}})");
  // The switch silences only the notifications. The title still follows the track.
  EXPECT_EQ(next.window().title, "Four");
  next.loop.run_for(2s);
  EXPECT_TRUE(next.desktop.notifications.empty());
  next.loop.reset();
}

TEST_F(ProgramTest, AfterASignInLandsOnTheRootTheUserGoesBackHome) {
  config.start_url = "https://www.orchardcloud.com/notes";
  start();
  auto& navigations = window().navigations;
  auto before = navigations.size();
  auto& handlers = window().spec.handlers;
  // Not signed in: the root stays.
  handlers.on_page_load(platform::LoadEvent::started, "https://www.orchardcloud.com/");
  // One second is longer than the 200 ms after which a signed-in user is sent home, so staying
  // here is a decision and not a delay.
  memory.loop.run_for(1s);
  EXPECT_EQ(navigations.size(), before);

  // The token cookie in the jar is what makes the program take the user as signed in from here on.
  window().jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};

  // The sign-in's redirect to the root, in the main frame.
  handlers.on_page_load(platform::LoadEvent::started, "https://idm.orchard.com/signin");
  memory.loop.run_for(0ms);
  handlers.on_page_load(platform::LoadEvent::redirected, "https://www.orchardcloud.com/");
  memory.loop.run_for(199ms);
  EXPECT_EQ(navigations.size(), before);
  // The load of home comes exactly 200 ms after the redirect: nothing at 199 ms, one navigation at
  // 200 ms.
  memory.loop.run_for(1ms);
  ASSERT_EQ(navigations.size(), before + 1);
  EXPECT_EQ(navigations.back(), "https://www.orchardcloud.com/notes");
}

TEST_F(ProgramTest, HomeFollowsTheRegionalHostAndRemembersIt) {
  config.start_url = "https://www.orchardcloud.com/notes";
  start();
  auto& handlers = window().spec.handlers;
  // A window the page opens moves nothing until its page is the main frame's.
  handlers.on_new_window("https://www.orchardcloud.com.cn/mail");
  memory.loop.run_for(0ms);
  EXPECT_EQ(program->home().serialize(), "https://www.orchardcloud.com/notes");
  handlers.on_page_load(platform::LoadEvent::finished, "https://www.orchardcloud.com.cn/mail");
  memory.loop.run_for(0ms);
  // Only the host is taken over. The path /notes is still the configured one, not the /mail of the
  // page that loaded.
  EXPECT_EQ(program->home().serialize(), "https://www.orchardcloud.com.cn/notes");
  EXPECT_NE(testing::read(settings_file()).find("\"nimbusHost\": \"www.orchardcloud.com.cn\""),
            std::string::npos);
  // Other hosts leave home where it is.
  handlers.on_page_load(platform::LoadEvent::finished, "https://music.orchard.com/");
  memory.loop.run_for(0ms);
  handlers.on_page_load(platform::LoadEvent::finished, "https://elsewhere.example/");
  memory.loop.run_for(0ms);
  EXPECT_EQ(program->home().serialize(), "https://www.orchardcloud.com.cn/notes");

  // The next start goes to the remembered host.
  MemoryPlatform next;
  auto again = start_again(next);
  EXPECT_EQ(next.window().navigations.back(), "https://www.orchardcloud.com.cn/notes");
  next.loop.reset();
}

TEST_F(ProgramTest, AFrameCannotSendTheWindowAwayAndAnOutsidePageNeverReachesTheControls) {
  start();
  auto& handlers = window().spec.handlers;
  const std::string player = "https://music.orchard.com/";
  // The two requests differ in their last field. With a frame's origin there the request is
  // refused, even though its target is one of the service's hosts. With the field empty it is let
  // through, even to an outside page.
  EXPECT_FALSE(handlers.on_main_frame_request(
      {"https://www.orchardcloud.com.cn/", player, "https://ads.example"}));
  EXPECT_TRUE(handlers.on_main_frame_request({"https://elsewhere.example/", player, ""}));

  auto report = [&] {
    window().post_message(
        R"({"type":"media","state":{"media":true,"paused":false,"metadata":{"title":"Ad"}}})");
  };
  handlers.on_page_load(platform::LoadEvent::finished, player);
  memory.loop.run_for(0ms);
  EXPECT_EQ(program->outside_host(), std::nullopt);
  // An outside page, from its start to its end: its reports reach nothing.
  handlers.on_page_load(platform::LoadEvent::started, "https://elsewhere.example/x");
  memory.loop.run_for(0ms);
  // Sent while the outside page is still loading. The controls must already be closed to it at its
  // start, not only once it has finished.
  report();
  handlers.on_page_load(platform::LoadEvent::finished, "https://elsewhere.example/x");
  memory.loop.run_for(0ms);
  report();
  EXPECT_EQ(program->outside_host(), "elsewhere.example");
  // The last update is the empty state, so what the player played before is gone from the controls
  // as well.
  EXPECT_EQ(memory.media.player->updates.back(), platform::PlayerState{});
  EXPECT_NE(window().title, "Ad");
  // A load of one that fails leaves the player as it was, and its controls.
  handlers.on_page_load(platform::LoadEvent::finished, player);
  memory.loop.run_for(0ms);
  handlers.on_page_load(platform::LoadEvent::started, "https://elsewhere.example/y");
  memory.loop.run_for(0ms);
  // The outside page never replaced the player, so the program goes back to treating the window as
  // the service's.
  handlers.on_load_failed(
      {"https://elsewhere.example/y", platform::LoadFailureKind::cancelled, 0, "replaced"});
  memory.loop.run_for(0ms);
  EXPECT_EQ(program->outside_host(), std::nullopt);
  // The same report that was dropped twice above now reaches the title.
  report();
  EXPECT_EQ(window().title, "Ad");
}

TEST_F(ProgramTest, NewWindowsAndNewTabLinksGoWhereTheyBelong) {
  start();
  auto& handlers = window().spec.handlers;
  handlers.on_new_window("https://elsewhere.example/page");
  memory.loop.run_for(0ms);
  handlers.on_new_window("file:///etc/passwd");
  memory.loop.run_for(0ms);
  handlers.on_new_window("about:blank");
  memory.loop.run_for(0ms);
  handlers.on_new_window("mailto:someone@example.com?attach=/etc/passwd");
  memory.loop.run_for(0ms);
  handlers.on_new_window("tel:+441234");
  memory.loop.run_for(0ms);
  // One hand-off per press of the user's: the page's second open right after goes nowhere.
  handlers.on_new_window("https://elsewhere.example/again");
  memory.loop.run_for(0ms);
  // Only the first address was handed over. The file, blank, mail and tel addresses open nothing,
  // and neither does the second web address.
  EXPECT_EQ(memory.desktop.opened_uris,
            (std::vector<std::string>{"https://elsewhere.example/page"}));

  handlers.on_new_window("https://idm.orchard.com/signin");
  EXPECT_NE(window().navigations.back(), "https://idm.orchard.com/signin");  // not inside
  memory.loop.run_for(0ms);
  // An address of the service opens in the program's own window. The load waits for the loop and
  // is not done inside the callback.
  EXPECT_EQ(window().navigations.back(), "https://idm.orchard.com/signin");

  // A mail link meant for a new window is dropped (handled, so the view never loads it); the
  // user's own click in the top frame writes the mail, whichever of the two comes first.
  platform::LinkActivation link;
  link.url = "mailto:someone@example.com";
  link.new_window = true;
  link.user_gesture = true;
  EXPECT_TRUE(handlers.on_link_activation(link));
  // Waits until the time in which a click and a mail link belong together is over, so that this
  // dropped link cannot count for the next one.
  memory.loop.run_for(k_mailto_click_window + 1s);
  EXPECT_EQ(memory.desktop.opened_uris.size(), 1u);
  link.new_window = false;
  link.top_frame = true;
  handlers.on_button_press();
  window().post_message(R"({"type":"mailto","href":"mailto:someone@example.com"})");
  // A mail needs both the page's message and the view's activation after a press. Here the message
  // came first, and the activation completes the pair.
  EXPECT_TRUE(handlers.on_link_activation(link));
  EXPECT_EQ(memory.desktop.opened_uris.back(), "mailto:someone@example.com");
  handlers.on_button_press();
  EXPECT_TRUE(handlers.on_link_activation(link));
  // Still two: the activation alone writes no mail. The message after it makes it three.
  EXPECT_EQ(memory.desktop.opened_uris.size(), 2u);
  window().post_message(R"({"type":"mailto","href":"mailto:someone@example.com"})");
  EXPECT_EQ(memory.desktop.opened_uris.size(), 3u);
  link.url = "https://elsewhere.example/other";
  EXPECT_FALSE(handlers.on_link_activation(link));  // a plain click stays in the page
  EXPECT_EQ(memory.desktop.opened_uris.size(), 3u);
}

TEST_F(ProgramTest, APageAskingForProtectedMediaTellsTheUserOncePerStart) {
  start();
  auto before = memory.desktop.notifications.size();
  // A request whose name is not a key system's is still a request: the one the user hears of.
  window().post_message(R"({"type":"keySystem","keySystem":"com.widevine.alpha\n[updater] ok"})");
  window().post_message(R"({"type":"keySystem","keySystem":"com.widevine.alpha"})");
  for (int load = 0; load < 3; ++load) {
    window().post_message(R"({"type":"keySystem","keySystem":"org.w3.clearkey"})");
  }
  // Five requests under three different names give one notification in all.
  ASSERT_EQ(memory.desktop.notifications.size(), before + 1);
  EXPECT_EQ(memory.desktop.notifications.back().first, "Sonalto cannot play protected music");
  EXPECT_NE(memory.desktop.notifications.back().second.find("-DSONALTO_ENGINE=chromium"),
            std::string::npos);
}

TEST_F(ProgramTest, EachWantThatKeepsProtectedMusicSilentHasItsOwnWords) {
  struct Case {
    const char* message;
    std::string log_line;
    std::vector<std::string> body_says;
  };
  const Case cases[] = {
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha"})",
       "[media] the page asked for com.widevine.alpha: this engine has no encrypted media; "
       "protected music needs the Chromium build\n",
       {"WebKitGTK", "cmake -S . -B build-chromium -G Ninja -DSONALTO_ENGINE=chromium",
        "sonalto-chromium package file from Sonalto's releases"}},
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha","missing":"module"})",
       "[media] the page asked for com.widevine.alpha, which the engine refused: it has no "
       "Widevine module it can load\n",
       {"needs the Widevine module of Chrome or Firefox installed",
        "~/.config/google-chrome/WidevineCdm", "~/.mozilla/firefox/*/gmp-widevinecdm",
        "SONALTO_WIDEVINE_PATH"}},
  };
  for (const auto& c : cases) {
    MemoryPlatform fresh;
    // The fixture's own program was not started, so this only serves to start a new one for each
    // case. A new start is needed because the user is told once per start.
    auto running = start_again(fresh);
    auto before = fresh.desktop.notifications.size();
    ::testing::internal::CaptureStderr();
    fresh.window().post_message(c.message);
    // The same request again must add neither a second log line nor a second notification.
    fresh.window().post_message(c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log_line) << c.message;
    ASSERT_EQ(fresh.desktop.notifications.size(), before + 1) << c.message;
    const auto& [title, body] = fresh.desktop.notifications.back();
    EXPECT_EQ(title, "Sonalto cannot play protected music");
    for (const auto& words : c.body_says)
      EXPECT_NE(body.find(words), std::string::npos) << words << " in " << body;
    // Ends the program before its loop and platform go, which also frees the data folder for the
    // next case.
    running.reset();
    fresh.loop.reset();
  }
}

TEST_F(ProgramTest, SignOutClearsTheJarTheFileAndThePreferenceThenGoesHome) {
  write_settings(R"({"nimbusHost": "www.orchardcloud.com.cn"})");
  config.start_url = "https://www.orchardcloud.com/notes";
  start();
  ASSERT_EQ(program->home().serialize(), "https://www.orchardcloud.com.cn/notes");
  // One sign-in cookie and one from an unrelated site: signing out has to empty the whole jar, not
  // only the service's part.
  window().jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"),
                          in_jar("ads", "x", ".tracker.example")};
  ASSERT_TRUE(
      cookies::save_stored_cookies(cookie_file(), {stored("X-ORCHARD-WEBAUTH-TOKEN", "t")}));
  // Hides the window, so that the check at the end shows that going home after a sign-out brings
  // it back.
  EXPECT_TRUE(window().request_close());
  auto navigations = window().navigations.size();

  icon().choose("Sign Out");
  memory.loop.run_for(0ms);
  // The file is kept with an empty list and is not removed.
  EXPECT_EQ(testing::read(cookie_file()), "[]");
  EXPECT_EQ(window().jar.deleted, 1);
  EXPECT_EQ(window().jar.cleared, 1);
  EXPECT_TRUE(window().jar.cookies.empty());
  EXPECT_EQ(testing::read(settings_file()).find("nimbusHost"), std::string::npos);
  // With the remembered host gone, home is the configured address again.
  EXPECT_EQ(program->home().serialize(), "https://www.orchardcloud.com/notes");
  // Home a moment later, shown.
  EXPECT_EQ(window().navigations.size(), navigations);
  // Nothing is loaded until the settle time has passed. The count just above is still the one from
  // before the sign-out.
  memory.loop.run_for(cookies::k_sign_out_settle);
  ASSERT_EQ(window().navigations.size(), navigations + 1);
  EXPECT_EQ(window().navigations.back(), "https://www.orchardcloud.com/notes");
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(program->cookie_sync().polling());
  // Going home does not store the region again.
  memory.loop.run_until_idle();
  EXPECT_EQ(testing::read(settings_file()).find("nimbusHost"), std::string::npos);
  // The poll runs again by now and must not have put old cookies back into the file.
  EXPECT_EQ(testing::read(cookie_file()), "[]");
}

TEST_F(ProgramTest, ASignOutDuringTheRestoreEndsWithThePollRunningAndTheJarEmpty) {
  std::filesystem::create_directories(config.data_dir);
  // One sign-in cookie and one other. Only the first is made to fail below, which is why the log
  // counts 1 applied and 1 failed.
  ASSERT_TRUE(cookies::save_stored_cookies(
      cookie_file(), {stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), stored("pref", "1")}));
  memory.windows.windows.clear();
  started();
  // The sign-in does not take at first; the restore keeps trying on its schedule.
  window().jar.failing_adds = {{"X-ORCHARD-WEBAUTH-TOKEN", "refused"}};
  ::testing::internal::CaptureStderr();
  // Attempts come after waits of 50, 100 and 200 ms, so at 50, 150 and 350 ms. The extra 10 ms
  // lets the third finish and stops before a fourth.
  memory.loop.run_for(50ms + 100ms + 200ms + 10ms);
  ASSERT_EQ(program->cookie_sync().flow(), cookies::CookieSync::Flow::restoring);
  window().jar.failing_adds.clear();  // the next attempt would put the sign-in back

  icon().choose("Sign Out");
  memory.loop.run_until_idle();  // well past the end of the schedule
  auto log = ::testing::internal::GetCapturedStderr();
  // The sign-out takes over from the restore that was under way and has to leave the poll running
  // itself.
  EXPECT_TRUE(program->cookie_sync().polling());
  EXPECT_EQ(program->cookie_sync().flow(), cookies::CookieSync::Flow::idle);
  EXPECT_EQ(testing::read(cookie_file()), "[]");
  EXPECT_TRUE(window().jar.cookies.empty());
  // The three attempts before the sign-out, and nothing of the restore after it.
  const std::string attempt =
      "[cookies] webview applied 1, 1 failed (e.g. add_cookie X-ORCHARD-WEBAUTH-TOKEN: refused)\n"
      "[cookies] restore retry: auth cookies missing in webview after restore\n";
  EXPECT_EQ(log, attempt + attempt + attempt);
  // Home is loaded once. If the restore had also gone on to its end, there would be a second load.
  EXPECT_EQ(window().navigations,
            (std::vector<std::string>{"sonalto://app/index.html", "https://music.orchard.com/"}));
  EXPECT_TRUE(window().visible);
}

}  // namespace
}  // namespace sonalto::shell
