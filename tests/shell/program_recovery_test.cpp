// The program carrying out the load-failure, key and single-copy rules over the in-memory
// platform.
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"
#include "shell/program.h"
#include "tests/support/temp_dir.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::KeyChord;
using platform::LoadFailure;
using platform::LoadFailureKind;
using platform::memory::MemoryPlatform;

// Letter keys go into a KeyChord as their character; F5 has none, so the tests pass this key value
// instead.
constexpr std::uint32_t k_f5 = 0xffc2;

// The folder is a parameter because the single-copy test starts two programs on one data folder.
ShellConfig config_in(const std::filesystem::path& data_dir) {
  ShellConfig config;
  config.display_name = "Sonalto";
  config.version = "2.0.6";
  config.start_url = "https://music.orchard.com/";
  config.data_dir = data_dir;
  return config;
}

class ProgramRecovery : public ::testing::Test {
 protected:
  // The loop is reset in the destructor body, while the program and the platform both still exist.
  // The members are destroyed only after that.
  ~ProgramRecovery() override { platform.loop.reset(); }

  // Started, with the restore done and the service's page asked for.
  platform::memory::MemoryWindow& started() {
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a reference.
    EXPECT_TRUE(program.start());
    platform.loop.run_for(1s);
    auto& window = platform.window();
    EXPECT_EQ(window.navigations.back(), home());
    return window;
  }
  std::string home() const { return program.home().serialize(); }

  // Order matters: members are destroyed in reverse, so the program goes before the platform it
  // runs on, and the folder goes last.
  testing::TempDir temp;
  MemoryPlatform platform;
  Program program{platform.platform(), config_in(temp.path() / "app.sonalto.Sonalto")};
};

TEST_F(ProgramRecovery, AFailedLoadShowsTheErrorPageAndTheNetworkComingBackTriesHomeAtOnce) {
  auto& window = started();
  window.fail_load({home(), LoadFailureKind::name_not_resolved, 0, "no such name"});
  platform.loop.run_for(100ms);
  // The address carries the kind of failure as reason (name_not_resolved gives name), the host
  // that failed and retry=1. The page for a crash, further down, has neither host nor retry.
  EXPECT_EQ(window.navigations.back(),
            "sonalto://app/error.html?reason=name&host=music.orchard.com&retry=1");
  auto shown = window.navigations.size();
  platform.network.report(false);
  EXPECT_EQ(window.navigations.size(), shown);
  // The loop is not run between this report and the check, so the load of home has to happen
  // inside the report itself. Going offline just before added no navigation.
  platform.network.report(true);
  ASSERT_EQ(window.navigations.size(), shown + 1);
  EXPECT_EQ(window.navigations.back(), home());
  // The service's page loaded: the network changing again changes nothing.
  window.finish_load(home());
  platform.network.report(true);
  EXPECT_EQ(window.navigations.size(), shown + 1);
}

TEST_F(ProgramRecovery, F5ReloadsThePageAndOnTheErrorPageTriesHome) {
  auto& window = started();
  window.finish_load(home());
  // The handler's result says whether the program took the key. Plain r is not taken, while the R
  // chord with both flags set is.
  ASSERT_TRUE(window.spec.handlers.on_key_press(KeyChord{k_f5}));
  EXPECT_FALSE(window.spec.handlers.on_key_press(KeyChord{'r'}));
  ASSERT_TRUE(window.spec.handlers.on_key_press(KeyChord{'R', true, true}));
  platform.loop.run_for(10ms);
  // One entry for each key taken, in the order pressed: F5 gives false and the R chord gives true.
  EXPECT_EQ(window.reloads, (std::vector<bool>{false, true}));

  window.fail_load({home(), LoadFailureKind::refused, 0, ""});
  platform.loop.run_for(10ms);
  // Counted once the error page is already in the list, so the one navigation expected after F5
  // can only be home.
  auto navigations = window.navigations.size();
  window.spec.handlers.on_key_press(KeyChord{k_f5});
  platform.loop.run_for(10ms);
  EXPECT_EQ(window.reloads.size(), 2u) << "the error page itself was reloaded";
  ASSERT_EQ(window.navigations.size(), navigations + 1);
  EXPECT_EQ(window.navigations.back(), home());
}

TEST_F(ProgramRecovery, AnEndedPageProcessStopsTheMediaAndReloadsHomeThenShowsTheErrorPage) {
  auto& window = started();
  window.finish_load(home());
  // Both the page's media report and the view's audio signal are given before the player is
  // expected to say playing.
  window.post_message(R"({"type":"media","state":{"media":true,"paused":false}})");
  window.spec.handlers.on_playing_audio_changed(true);
  platform.loop.run_for(0ms);
  ASSERT_NE(platform.media.player, nullptr);
  ASSERT_EQ(platform.media.player->updates.back().status, platform::PlaybackStatus::playing);
  ASSERT_TRUE(platform.media.inhibited);

  auto navigations = window.navigations.size();
  window.end_web_process(platform::WebProcessEnd::crashed);
  // Checked before the loop runs again: the media state is cleared within the call that reports
  // the ended process, while the load of home waits for the loop.
  EXPECT_EQ(platform.media.player->updates.back(), platform::PlayerState{});
  EXPECT_FALSE(platform.media.inhibited);
  platform.loop.run_for(10ms);
  ASSERT_EQ(window.navigations.size(), navigations + 1);
  EXPECT_EQ(window.navigations.back(), home());

  // Two more within the minute are loaded again; the next one waits for the user.
  for (int i = 0; i < 2; ++i) {
    // Each round ends the process of a page that has loaded. With the first end above, this makes
    // three loads of home.
    window.finish_load(home());
    window.end_web_process(platform::WebProcessEnd::out_of_memory);
    platform.loop.run_for(10ms);
    EXPECT_EQ(window.navigations.back(), home());
  }
  window.finish_load(home());
  // The fourth end comes about 30 ms of loop time after the first, well inside the minute, so the
  // error page is shown instead of home.
  window.end_web_process(platform::WebProcessEnd::crashed);
  platform.loop.run_for(10ms);
  EXPECT_EQ(window.navigations.back(), "sonalto://app/error.html?reason=crashed");
  // Two minutes are longer than the period the ends are counted over. The error page still stays,
  // so only the user's Refresh leads away from it.
  platform.loop.run_for(2min);
  EXPECT_EQ(window.navigations.back(), "sonalto://app/error.html?reason=crashed");
  platform.tray_icon().choose("Refresh");
  platform.loop.run_for(10ms);
  EXPECT_EQ(window.navigations.back(), home());
}

TEST_F(ProgramRecovery, AReloadOrAMediaActionMeetingAHungPageEndsItsProcessAndLoadsHome) {
  auto& window = started();
  window.finish_load(home());
  window.post_message(R"({"type":"media","state":{"media":true,"paused":false}})");
  ASSERT_NE(platform.media.player, nullptr);
  // Sends the pause request through the player, the way a media control of the desktop reaches the
  // program.
  auto pause = [&] {
    platform::PlayerRequest request;
    request.kind = platform::PlayerRequest::Kind::pause;
    platform.media.player->request(request);
  };
  using Act = std::function<void()>;
  const std::pair<const char*, Act> cases[] = {
      {"F5", [&] { window.spec.handlers.on_key_press(KeyChord{k_f5}); }},
      {"Refresh", [&] { platform.tray_icon().choose("Refresh"); }},
      {"a media action", pause},
  };
  for (const auto& [what, act] : cases) {
    window.finish_load(home());
    window.post_message(R"({"type":"media","state":{"media":true,"paused":false}})");
    window.hung = true;
    auto navigations = window.navigations.size();
    auto reloads = window.reloads.size();
    act();
    // The two runs meet the limit exactly: 1 ms before it the process still lives, and at the
    // limit it is ended.
    platform.loop.run_for(k_page_answer_limit - 1ms);
    EXPECT_EQ(window.ended_page_processes, 0) << what;
    platform.loop.run_for(1ms);
    EXPECT_EQ(window.ended_page_processes, 1) << what;
    // A hung page is replaced by a new load of home, so no reload may be recorded, even where the
    // user asked for one.
    EXPECT_EQ(window.reloads.size(), reloads) << what;
    ASSERT_EQ(window.navigations.size(), navigations + 1) << what;
    EXPECT_EQ(window.navigations.back(), home()) << what;
    window.ended_page_processes = 0;
    // Three restarts a minute at most: the next case starts afresh.
    platform.loop.run_for(1min);
  }

  // A call the page being replaced never answered says nothing of the next page.
  window.hung = true;
  window.spec.handlers.on_key_press(KeyChord{k_f5});
  platform.loop.run_for(1s);
  ASSERT_EQ(window.ended_page_processes, 0);
  // The start of a new load drops the wait that F5 began one second earlier. Without that, the
  // minute run next would pass the limit and end the process.
  window.spec.handlers.on_page_load(platform::LoadEvent::started, home());
  platform.loop.run_for(1min);
  EXPECT_EQ(window.ended_page_processes, 0);
  window.hung = false;

  // A page that answers is reloaded as asked, and its process left alone.
  window.finish_load(home());
  window.spec.handlers.on_key_press(KeyChord{k_f5});
  pause();
  platform.loop.run_for(1min);
  // The count covers the whole test: the earlier presses on a hung page recorded no reload, so
  // this one comes from the last F5.
  EXPECT_EQ(window.reloads.size(), 1u);
  EXPECT_EQ(window.ended_page_processes, 0);
}

TEST_F(ProgramRecovery, ZoomKeysAndTheWheelStepTheZoom) {
  auto& window = started();
  window.spec.handlers.on_key_press(KeyChord{'+', true, true});
  // The key and a wheel turn of -1 both act on the same level, and together they bring it to 1.25.
  window.spec.handlers.on_wheel(platform::WheelTurn{-1, true});
  platform.loop.run_for(10ms);
  EXPECT_DOUBLE_EQ(window.zoom_level, 1.25);
  window.spec.handlers.on_key_press(KeyChord{'0', true});
  platform.loop.run_for(10ms);
  EXPECT_DOUBLE_EQ(window.zoom_level, 1.0);
}

TEST_F(ProgramRecovery, ASecondCopyOnTheSameDataFolderEndsAtOnceWithZero) {
  started();
  // The second program gets a platform of its own, so the data folder is the only thing the two
  // share.
  MemoryPlatform second_platform;
  Program second(second_platform.platform(), config_in(temp.path() / "app.sonalto.Sonalto"));
  ASSERT_TRUE(second.start());
  // The exit code is there before the loop has run at all. The start itself counts as a success,
  // and neither a window nor an icon has been made.
  EXPECT_EQ(second_platform.loop.exit_code, 0);
  EXPECT_TRUE(second_platform.windows.windows.empty());
  EXPECT_TRUE(second_platform.tray.icons.empty());
  // The fixture resets only its own loop, so this one is reset here, before the second program and
  // its platform are destroyed.
  second_platform.loop.reset();
}

}  // namespace
}  // namespace sonalto::shell
