#include "tray/tray.h"

#include <gtest/gtest.h>

#include "app/context.h"
#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "tests/support/temp_dir.h"
#include "tray/state.h"
#include "tray/tray_menu.h"
#include "tray/window_state.h"

namespace sonalto::tray {
namespace {

using platform::TrayMenuItem;
using platform::memory::MemoryPlatform;
using Kind = TrayMenuItem::Kind;

// The menu as a list of "id:label" words, "-" for a separator, "*" marking a tick and "!" a
// disabled entry.
std::vector<std::string> outline(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> words;
  for (const auto& item : menu) {
    if (item.kind == Kind::separator) {
      words.push_back("-");
      continue;
    }
    std::string word = item.id + ":" + item.label;
    if (item.kind == Kind::check && item.checked) word += "*";
    if (!item.enabled) word += "!";
    words.push_back(word);
  }
  return words;
}

TEST(TrayMenu, FollowsTheOptionsAndTheSettings) {
  TrayMenuInputs base{"App", "2.0.6", true, true, {}, {}};
  EXPECT_EQ(outline(tray_menu(base)),
            (std::vector<std::string>{
                "show:Show App", "hide:Hide App", "-", "always-on-top:Always on Top",
                "start-minimised:Start Minimised", "-", "check-updates:Check for Updates",
                "version:Version 2.0.6!", "quit:Quit"}));

  TrayMenuInputs shell{
      "Sonalto", "2.0.6", false, false, {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}}, {}};
  shell.settings.start_minimised = true;
  shell.settings.always_on_top = true;  // no entry shows it with the shell's options
  EXPECT_EQ(outline(tray_menu(shell)),
            (std::vector<std::string>{"show:Show Sonalto", "-", "start-minimised:Start Minimised*",
                                      "-", "extra:refresh:Refresh", "extra:sign-out:Sign Out", "-",
                                      "check-updates:Check for Updates", "version:Version 2.0.6!",
                                      "quit:Quit"}));
}

TEST(TrayMenu, ActionPayloadDropsEveryLeadingPrefix) {
  EXPECT_EQ(tray_action_of("extra:refresh"), "refresh");
  EXPECT_EQ(tray_action_of("extra:extra:x"), "x");
  EXPECT_EQ(tray_action_of("extra:"), "");
  EXPECT_EQ(tray_action_of("refresh"), "refresh");
}

class Tray : public ::testing::Test {
 protected:
  ~Tray() override { platform->reset(); }
  Tray() : platform(std::make_shared<MemoryPlatform>()), app(platform) {
    platform->data_dir = temp.path();
    app.manage(std::make_shared<app::AppContext>(app::generate_context()));
    TrayBaseOptions options;
    options.app_name = "Sonalto";
    options.hide_item = false;
    options.always_on_top_item = false;
    options.extra_entries = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
    EXPECT_TRUE(create_tray_base_state(app, options));
    platform::WebviewWindowSpec spec;
    spec.label = "main";
    spec.visible = false;
    EXPECT_TRUE(platform->create_webview_window(spec));
    EXPECT_TRUE(create_tray(app, "Sonalto"));
    for (auto event : {"settings:changed", "tray:action", "tray:check-updates"}) {
      app.listen(event, [this, event](const App&, const json::Value& payload) {
        events.push_back(std::string(event) + " " + json::write_compact(payload));
      });
    }
  }

  const std::vector<TrayMenuItem>& menu() { return platform->tray_icons.at("main-tray").spec.menu; }
  std::string stored() { return *files::read_file(temp.path() / "settings.json"); }

  testing::TempDir temp;
  std::shared_ptr<MemoryPlatform> platform;
  App app;
  std::vector<std::string> events;
};

TEST_F(Tray, TheIconCarriesTheBuiltInImageAndTooltip) {
  const auto& spec = platform->tray_icons.at("main-tray").spec;
  EXPECT_EQ(spec.tooltip, "Sonalto");
  EXPECT_TRUE(spec.icon_png.starts_with("\x89PNG"));
}

TEST_F(Tray, StartMinimisedTwiceLeavesEverythingAsItWasAndShowsTheWindowOnce) {
  const auto file_before = stored();
  on_tray_menu(app, "start-minimised");
  platform->run_until_idle();
  EXPECT_EQ(platform->launch_at_login, true);
  EXPECT_TRUE(menu()[2].checked);
  EXPECT_FALSE(platform->window("main").visible);
  EXPECT_NE(stored().find("\"startMinimised\": true"), std::string::npos);

  on_tray_menu(app, "start-minimised");
  platform->run_until_idle();
  EXPECT_EQ(platform->launch_at_login, false);
  EXPECT_FALSE(menu()[2].checked);
  EXPECT_EQ(stored(), file_before);
  EXPECT_TRUE(platform->window("main").visible);
  auto& log = platform->window("main").log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "show"), 1);
  EXPECT_EQ(events,
            (std::vector<std::string>{
                R"(settings:changed {"alwaysOnTop":false,"opacity":1.0,"startMinimised":true})",
                R"(settings:changed {"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})"}));
}

TEST_F(Tray, AFailedLoginItemStillFollowsTheStoredSwitch) {
  platform->launch_at_login_fails = true;
  on_tray_menu(app, "start-minimised");
  EXPECT_TRUE(menu()[2].checked);
  EXPECT_TRUE(app.state<TrayBaseState>()->settings().start_minimised);
}

TEST_F(Tray, EntriesEmitTheirEventsAndUnknownIdsDoNothing) {
  on_tray_menu(app, "extra:refresh");
  on_tray_menu(app, "extra:sign-out");
  on_tray_menu(app, "check-updates");
  on_tray_menu(app, "check-updates");
  on_tray_menu(app, "version");
  on_tray_menu(app, "nonsense");
  EXPECT_EQ(events,
            (std::vector<std::string>{R"(tray:action "refresh")", R"(tray:action "sign-out")",
                                      "tray:check-updates null", "tray:check-updates null"}));
  platform->run_until_idle();
  EXPECT_FALSE(platform->window("main").visible);
  EXPECT_FALSE(platform->exit_code.has_value());
}

TEST_F(Tray, APrimaryClickOrDoubleClickShowsTheWindowOthersDoNot) {
  using Event = platform::TrayIconEvent;
  const std::pair<Event, bool> cases[] = {
      {{Event::Kind::click, 3, true}, false},  {{Event::Kind::click, 2, true}, false},
      {{Event::Kind::click, 1, false}, false}, {{Event::Kind::enter, 1, true}, false},
      {{Event::Kind::click, 1, true}, true},   {{Event::Kind::double_click, 1, true}, true},
  };
  for (const auto& [event, shows] : cases) {
    hide_main_window(app);
    platform->run_until_idle();
    on_tray_icon_event(app, event);
    platform->run_until_idle();
    EXPECT_EQ(platform->window("main").visible, shows);
  }
}

TEST_F(Tray, QuitDestroysTheWindowHidesTheIconAndExitsWithZero) {
  on_tray_menu(app, "quit");
  platform->run_until_idle();
  EXPECT_EQ(platform->exit_code, 0);
  EXPECT_FALSE(platform->windows.contains("main"));
  EXPECT_FALSE(platform->tray_icons.at("main-tray").visible);
}

TEST_F(Tray, WithoutAnIconImageTheTrayCannotBeBuilt) {
  auto bare = std::make_shared<MemoryPlatform>();
  bare->data_dir = temp.path();
  App bare_app(bare);
  auto context = std::make_shared<app::AppContext>(app::generate_context());
  context->default_window_icon = {};
  bare_app.manage(context);
  ASSERT_TRUE(create_tray_base_state(bare_app, {}));
  auto created = create_tray(bare_app, std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "default window icon");
}

}  // namespace
}  // namespace sonalto::tray
