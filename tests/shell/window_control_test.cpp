// Showing, hiding, keeping on top and fading the main window, over the in-memory window.
#include "shell/window_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/memory/memory_platform.h"
#include "tests/support/temp_dir.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::memory::MemoryEventLoop;
using platform::memory::MemoryWindow;

class WindowControlTest : public ::testing::Test {
 protected:
  ~WindowControlTest() override { loop.reset(); }

  // A control over a hidden window, with these settings and the start-minimised argument.
  WindowControl& control(app::PersistedSettings stored = {}, bool argument = false) {
    settings.emplace(temp.path() / "settings.json", std::move(stored));
    control_.emplace(loop, window, *settings, argument);
    return *control_;
  }

  long shows() const { return std::ranges::count(window.log, std::string("show")); }

  testing::TempDir temp;
  MemoryEventLoop loop;
  MemoryWindow window{loop, {}};
  std::optional<app::SettingsStore> settings;
  std::optional<WindowControl> control_;
};

TEST_F(WindowControlTest, ShowRaisesOnceThenDropsTopmostUnlessKeptOnTop) {
  control().show();
  EXPECT_TRUE(window.visible);
  // Presented again once the topmost state is gone: a window manager may put it back under
  // the others then.
  EXPECT_EQ(window.log, (std::vector<std::string>{"unminimize", "show", "present", "above=1",
                                                  "focus", "above=0", "above=0", "present"}));
  EXPECT_FALSE(window.always_on_top);
  EXPECT_EQ(window.native_opacity, 1.0);

  app::PersistedSettings on_top;
  on_top.always_on_top = true;
  on_top.opacity = 0.5;
  window.log.clear();
  control(on_top).show();
  EXPECT_EQ(window.log, (std::vector<std::string>{"unminimize", "show", "present", "focus"}));
  EXPECT_EQ(window.native_opacity, 0.5);
}

TEST_F(WindowControlTest, ShowBringsAMinimisedWindowBackAndHideTakesItToTheTray) {
  auto& controlled = control();
  window.minimized = true;
  controlled.show();
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.visible);
  controlled.hide();
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.destroyed);
}

TEST_F(WindowControlTest, ADestroyedWindowTakesNoOperation) {
  auto& controlled = control();
  window.command(platform::WindowCommand::destroy);
  window.log.clear();
  controlled.show();
  controlled.hide();
  controlled.set_always_on_top(true);
  controlled.apply_opacity(0.5);
  controlled.apply_initial_state();
  loop.run_until_idle();
  EXPECT_TRUE(window.log.empty());
  EXPECT_TRUE(window.scripts.empty());
  EXPECT_FALSE(window.native_opacity.has_value());
}

TEST_F(WindowControlTest, OpacityIsNativeWhereTheScreenBlendsElseThePageFades) {
  auto& controlled = control();
  controlled.apply_opacity(0.5);
  EXPECT_EQ(window.native_opacity, 0.5);
  EXPECT_EQ(window.scripts.back(), "document.documentElement.style.opacity = '';");

  window.composited = false;
  const std::pair<double, std::string> cases[] = {
      {0.5, "0.5"}, {3, "1"}, {-1, "0"}, {0.35, "0.35"}, {1, "1"}};
  for (const auto& [opacity, shown] : cases) {
    controlled.apply_opacity(opacity);
    EXPECT_EQ(window.scripts.back(), "document.documentElement.style.opacity = '" + shown + "';");
  }
}

TEST_F(WindowControlTest, InitialStateShowsTheWindowOnceAndAppliesStoredSwitches) {
  app::PersistedSettings stored;
  stored.opacity = 0.5;
  stored.always_on_top = true;
  auto& controlled = control(stored);
  controlled.apply_initial_state();
  loop.run_until_idle();  // past every second look at the window
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.always_on_top);
  EXPECT_EQ(window.native_opacity, 0.5);
  EXPECT_EQ(shows(), 1);

  window.log.clear();
  controlled.hide();
  controlled.apply_initial_state();  // a second call never shows again
  loop.run_until_idle();
  EXPECT_EQ(shows(), 0);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.log, (std::vector<std::string>{"hide", "above=1"}));
}

TEST_F(WindowControlTest, StartedMinimisedStaysHiddenByArgumentOrByStoredSetting) {
  for (bool by_argument : {true, false}) {
    SCOPED_TRACE(by_argument ? "argument" : "stored");
    app::PersistedSettings stored;
    stored.start_minimised = !by_argument;
    window.log.clear();
    window.visible = false;
    auto& controlled = control(stored, by_argument);
    EXPECT_TRUE(controlled.started_minimised());
    controlled.apply_initial_state();
    controlled.on_page_finished();
    loop.run_until_idle();
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(shows(), 0);

    controlled.show();  // the tray can still bring it up
    EXPECT_TRUE(window.visible);
  }
  EXPECT_FALSE(control().started_minimised());
}

TEST_F(WindowControlTest, AFinishedPageShowsTheWindowOnlyBeforeAnyShow) {
  auto& controlled = control();
  controlled.on_page_finished();
  EXPECT_TRUE(window.visible);

  controlled.hide();
  controlled.on_page_finished();
  EXPECT_FALSE(window.visible);  // shown once already: a later load leaves it hidden
  EXPECT_EQ(shows(), 1);
}

TEST_F(WindowControlTest, AlwaysOnTopFollowsTheValueGiven) {
  auto& controlled = control();
  controlled.set_always_on_top(true);
  EXPECT_TRUE(window.always_on_top);
  controlled.set_always_on_top(false);
  EXPECT_FALSE(window.always_on_top);
  EXPECT_EQ(window.log, (std::vector<std::string>{"above=1", "above=0"}));
}

}  // namespace
}  // namespace sonalto::shell
