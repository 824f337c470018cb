/*
 * Runs the shell's start, its page loads, its exit handling and the tray's refresh on an in-memory
 * platform, then checks what reached the window, the settings file and the list of spawned
 * threads. run_with takes the whole run and gives its exit code, while started_app does the set-up
 * only and returns the App so that single pieces can be called. Work left waiting by the run is
 * done by run_until_idle, so a test can look at the state before and after it.
 */
#include "shell/run.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "shell/scripts/scripts.h"
#include "tests/support/temp_dir.h"
#include "tray/state.h"

namespace sonalto::shell {
namespace {

using platform::memory::MemoryPlatform;

class ShellRun : public ::testing::Test {
 protected:
  // The body of the destructor runs before any member is destroyed, so the platform is reset while
  // the temporary directory still exists. Dropping the shared pointer alone would not do this if
  // something else still held the platform.
  ~ShellRun() override { platform->reset(); }
  // This only names the directory and does not create it. A test that stores a settings file
  // before the run has to create it first.
  ShellRun() : platform(std::make_shared<MemoryPlatform>()) {
    platform->data_dir = temp.path() / "app.sonalto.Sonalto";
  }

  // A handle set up as the run sets it up, for calling the run's pieces one by one.
  App started_app(std::string start_url) {
    // The context is put into the App before start_up is called with it. A failed start is
    // reported here without ending the test, since a function that returns a value cannot use
    // ASSERT.
    App app(platform);
    app.manage(std::make_shared<app::AppContext>(app::generate_context()));
    EXPECT_TRUE(start_up(app, {"Sonalto", std::move(start_url)}));
    return app;
  }

  int run_with(std::string start_url) {
    return run(platform, {"Sonalto", std::move(start_url)}, app::generate_context());
  }

  // Declared before the platform, so it is built first and removed last.
  testing::TempDir temp;
  std::shared_ptr<MemoryPlatform> platform;
};

TEST_F(ShellRun, StartsWithAHiddenFramelessWindowOnTheLoadingPageThenLoadsTheService) {
  ASSERT_EQ(run_with("https://music.orchard.com"), 0);
  auto& window = platform->window("main");
  const auto& spec = window.spec;
  EXPECT_EQ(spec.title, "Sonalto");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 800);
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.shadow);
  EXPECT_EQ(spec.data_directory, platform->data_dir / "webview");
  EXPECT_TRUE(std::filesystem::is_directory(spec.data_directory));
  EXPECT_EQ(spec.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) Version/26.0 Safari/605.1.15");
  // Fatal, because the indexed reads below would run past the end of a shorter list.
  ASSERT_EQ(spec.scripts.size(), 4u);
  EXPECT_EQ(spec.scripts[0].source, scripts::k_font_fix_script);
  EXPECT_EQ(spec.scripts[0].frames, platform::ScriptFrames::all);
  EXPECT_EQ(spec.scripts[1].source, scripts::k_toolbar_hide_script);
  EXPECT_EQ(spec.scripts[1].frames, platform::ScriptFrames::all);
  EXPECT_EQ(spec.scripts[2].source, scripts::k_window_chrome_script);
  EXPECT_EQ(spec.scripts[2].frames, platform::ScriptFrames::top_only);
  EXPECT_EQ(spec.scripts[3].source, scripts::k_media_session_script);
  EXPECT_EQ(spec.scripts[3].frames, platform::ScriptFrames::top_only);
  // The run has returned, yet only the loading page was asked for. The service's address follows
  // once the waiting work is done.
  EXPECT_EQ(window.navigations, (std::vector<std::string>{"sonalto://app/index.html"}));

  platform->run_until_idle();
  // Nothing stored: one look at the cookie file, then the service.
  EXPECT_EQ(window.navigations,
            (std::vector<std::string>{"sonalto://app/index.html", "https://music.orchard.com/"}));
  EXPECT_TRUE(window.visible);
  auto settings = files::read_file(platform->data_dir / "settings.json");
  ASSERT_TRUE(settings);
  // No settings file existed, so these are the defaults written by the start. The comparison is
  // exact: two spaces of indent, "1.0" with its decimal, and no newline at the end.
  EXPECT_EQ(*settings,
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");
}

TEST_F(ShellRun, AnUnparsableStartUrlFallsBackToTheCloudWebHost) {
  ASSERT_EQ(run_with("not a url"), 0);
  platform->run_until_idle();
  EXPECT_EQ(platform->window("main").navigations.back(), "https://www.orchardcloud.com/");
}

TEST_F(ShellRun, EveryLoadEventRunsThePageScriptsAgainInOrder) {
  ASSERT_EQ(run_with("https://music.orchard.com"), 0);
  auto& evaluated = platform->window("main").scripts;
  // Drops what the start itself evaluated, so the four scripts counted below belong to this one
  // load event.
  evaluated.clear();
  platform->finish_load("main", "https://music.orchard.com/");
  ASSERT_EQ(evaluated.size(), 4u);
  EXPECT_TRUE(evaluated[0] == scripts::k_font_fix_script);
  EXPECT_TRUE(evaluated[1] == scripts::k_toolbar_hide_script);
  EXPECT_TRUE(evaluated[2] == scripts::k_window_chrome_script);
  EXPECT_TRUE(evaluated[3] == scripts::k_media_session_script);
}

// A stored opacity of 0.5 becomes 1.0 both on the window and in the file, and this has happened by
// the time the run returns.
TEST_F(ShellRun, EachStartEndsFullyOpaque) {
  std::filesystem::create_directories(platform->data_dir);
  ASSERT_TRUE(files::write_file_atomically(platform->data_dir / "settings.json",
                                           R"({"opacity": 0.5})", 0600));
  ASSERT_EQ(run_with("https://music.orchard.com"), 0);
  auto settings = files::read_file(platform->data_dir / "settings.json");
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find("\"opacity\": 1.0"), std::string::npos);
  EXPECT_EQ(platform->window("main").native_opacity, 1.0);
}

TEST_F(ShellRun, AnExitRequestIsHeldOffOnceThenEndsWithZero) {
  ASSERT_EQ(run_with("https://music.orchard.com"), 0);
  // True means the exit is held off: no exit code is set yet, and a thread is spawned for the work
  // that comes first.
  EXPECT_TRUE(platform->request_exit());
  EXPECT_FALSE(platform->exit_code.has_value());
  EXPECT_EQ(platform->spawned.back(), "exit-persist");
  // A second request while the first is being handled goes straight through.
  EXPECT_FALSE(platform->request_exit());
  platform->run_until_idle();
  EXPECT_EQ(platform->exit_code, 0);
  auto threads = std::count(platform->spawned.begin(), platform->spawned.end(), "exit-persist");
  EXPECT_EQ(threads, 1);
}

TEST_F(ShellRun, AnExitAfterTheProgramChoseToQuitIsNotHeldOff) {
  App app = started_app("https://music.orchard.com");
  // With this flag set the exit passes at once and no thread is spawned for it.
  app.state<tray::QuitFlag>()->value = true;
  EXPECT_FALSE(on_exit_requested(app));
  EXPECT_EQ(std::count(platform->spawned.begin(), platform->spawned.end(), "exit-persist"), 0);
}

TEST_F(ShellRun, ASettingsFileThatIsNotUtf8StopsStartUpAndIsLeftAlone) {
  std::filesystem::create_directories(platform->data_dir);
  // The byte 0xff cannot occur in UTF-8. The closing brace is not a hex digit, so it ends the
  // escape and stays a character of its own.
  const std::string bad = "{\"opacity\": \xff}";
  ASSERT_TRUE(files::write_file_atomically(platform->data_dir / "settings.json", bad, 0600));
  EXPECT_EQ(run_with("https://music.orchard.com"), 101);
  EXPECT_EQ(*files::read_file(platform->data_dir / "settings.json"), bad);
  EXPECT_TRUE(platform->windows.empty());
}

TEST_F(ShellRun, TrayRefreshLoadsTheHomeAndOtherActionsDoNothing) {
  // The start URL does not parse, so the home is the fallback address, and that is what a refresh
  // has to load.
  App app = started_app("not a url");
  auto& navigations = platform->window("main").navigations;
  auto before = navigations.size();
  // An unknown action and a value that is not a string must both be ignored. The refresh below
  // acts within emit, without waiting for the event loop.
  app.emit("tray:action", json::Value("bogus"));
  app.emit("tray:action", json::Value(nullptr));
  EXPECT_EQ(navigations.size(), before);
  app.emit("tray:action", json::Value("refresh"));
  ASSERT_EQ(navigations.size(), before + 1);
  EXPECT_EQ(navigations.back(), "https://www.orchardcloud.com/");
}

}  // namespace
}  // namespace sonalto::shell
