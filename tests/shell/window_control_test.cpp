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
    control_.emplace(window, *settings, argument);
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
  controlled.on_tray_shown(true);
  window.minimized = true;
  controlled.show();
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.visible);
  controlled.hide();
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.destroyed);
}

TEST_F(WindowControlTest, ClosingHidesIntoATrayThatShowsTheIconElseMinimises) {
  struct Case {
    const char* tray;  // what the tray said last: "", "shown", "gone", "shown then gone"
    bool hidden;
  };
  const Case cases[] = {
      {"", false},  // not known yet: no tray to come back from
      {"shown", true}, {"gone", false}, {"shown then gone", false}, {"gone then shown", true},
  };
  for (const auto& c : cases) {
    window.log.clear();
    window.minimized = false;
    auto& controlled = control();
    controlled.show();
    std::string_view said = c.tray;
    if (said.starts_with("shown")) controlled.on_tray_shown(true);
    if (said.starts_with("gone")) controlled.on_tray_shown(false);
    if (said.ends_with("then gone")) controlled.on_tray_shown(false);
    if (said.ends_with("then shown")) controlled.on_tray_shown(true);
    controlled.hide();
    EXPECT_EQ(window.visible, !c.hidden) << c.tray;
    EXPECT_EQ(window.minimized, !c.hidden) << c.tray;
  }
}

TEST_F(WindowControlTest, AWindowInTheTrayComesBackMinimisedWhenThereIsNoTray) {
  // Started minimised: hidden while a tray may still take the icon.
  auto& started = control({}, true);
  started.apply_initial_state();
  window.log.clear();
  EXPECT_FALSE(window.visible);
  started.on_tray_shown(true);
  EXPECT_FALSE(window.visible);
  // The tray goes: minimised, so the taskbar still has it.
  started.on_tray_shown(false);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(window.log, (std::vector<std::string>{"minimize", "show"}));

  // No tray from the start.
  window.log.clear();
  window.visible = window.minimized = false;
  auto& without = control({}, true);
  without.apply_initial_state();
  without.on_tray_shown(false);
  EXPECT_TRUE(window.visible && window.minimized);

  // A window on screen stays as it is when the tray goes.
  window.log.clear();
  window.visible = window.minimized = false;
  auto& shown = control();
  shown.on_tray_shown(true);
  shown.apply_initial_state();
  window.log.clear();
  shown.on_tray_shown(false);
  EXPECT_TRUE(window.log.empty()) << window.log.front();
  EXPECT_FALSE(window.minimized);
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
  controlled.on_tray_shown(true);
  controlled.hide();
  controlled.apply_initial_state();  // a second call never shows again
  loop.run_until_idle();
  EXPECT_EQ(shows(), 0);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.log, (std::vector<std::string>{"hide", "above=1"}));
}

TEST_F(WindowControlTest, OnlyTheArgumentStartsItHiddenTheStoredSettingIsForLoginStarts) {
  struct Case {
    bool argument;
    bool stored;
    bool hidden;
  };
  // The entry that starts it at login passes the argument; the menu's entry passes nothing.
  const Case cases[] = {
      {true, true, true},
      {true, false, true},
      {false, true, false},
      {false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.argument) + " argument, " + std::to_string(c.stored) + " stored");
    app::PersistedSettings stored;
    stored.start_minimised = c.stored;
    window.log.clear();
    window.visible = false;
    auto& controlled = control(stored, c.argument);
    EXPECT_EQ(controlled.started_minimised(), c.hidden);
    controlled.apply_initial_state();
    controlled.on_page_finished();
    loop.run_until_idle();
    EXPECT_EQ(window.visible, !c.hidden);
    EXPECT_EQ(shows(), c.hidden ? 0 : 1);

    controlled.show();  // the tray can still bring it up
    EXPECT_TRUE(window.visible);
  }
}

TEST_F(WindowControlTest, AFinishedPageShowsTheWindowOnlyBeforeAnyShow) {
  auto& controlled = control();
  controlled.on_tray_shown(true);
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
