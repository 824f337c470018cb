/*
 * Checks the tray in two layers over an in-memory host that draws nothing. The pure layer turns
 * settings into menu entries and entry ids into actions, and is compared as plain words through
 * `outline`. The icon layer builds a real `Tray` on the host, then plays the desktop's part by
 * choosing labels or calling the icon's callbacks. Whatever the tray asks for arrives through one
 * callback and is collected in order in `actions`, which the tests compare as a whole list.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "app/assets.h"
#include "platform/memory/memory_platform.h"
#include "tray/tray_menu.h"

namespace sonalto::tray {
namespace {

using platform::TrayMenuItem;
using platform::memory::MemoryTrayHost;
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
    // The tick is written for check entries alone, so a `checked` flag left on another kind of
    // entry would not show up in the outline. The tick comes before the disabled mark: an entry
    // with both would end in "*!".
    if (item.kind == Kind::check && item.checked) word += "*";
    if (!item.enabled) word += "!";
    words.push_back(word);
  }
  return words;
}

TEST(TrayMenu, OneTableOfEntriesEachWithItsAction) {
  TrayMenuInputs inputs{"Sonalto", "2.0.6", {}};
  inputs.settings.start_minimised = true;
  // Neither `trackNotifications` nor scrobbling is set here. The first is nevertheless expected
  // with a tick, because an absent key counts as on.
  inputs.settings.always_on_top = true;  // no entry shows it
  const std::vector<std::string> expected = {"show:Show Sonalto",
                                             "-",
                                             "start-minimised:Start Minimised*",
                                             "track-notifications:Track Notifications*",
                                             "-",
                                             "refresh:Refresh",
                                             "sign-out:Sign Out",
                                             "scrobble:Scrobble to ListenBrainz\u2026",
                                             "-",
                                             "check-updates:Check for Updates",
                                             "version:Version 2.0.6!",
                                             "quit:Quit"};
  EXPECT_EQ(outline(tray_menu(inputs)), expected);
  inputs.scrobbling = true;
  // The index counts separators too: show 0, separator 1, start-minimised 2, track-notifications
  // 3, separator 4, refresh 5, sign-out 6, scrobble 7. A new entry above this one shifts it, and
  // the same goes for the other fixed indices in these tests.
  EXPECT_EQ(outline(tray_menu(inputs))[7], "scrobble:Stop Scrobbling to ListenBrainz");

  const std::pair<std::string_view, std::optional<TrayAction>> cases[] = {
      {"show", TrayAction::show},
      {"start-minimised", TrayAction::start_minimised},
      {"track-notifications", TrayAction::track_notifications},
      {"refresh", TrayAction::refresh},
      {"sign-out", TrayAction::sign_out},
      {"scrobble", TrayAction::scrobble},
      {"check-updates", TrayAction::check_updates},
      {"quit", TrayAction::quit},
      // Entries that do nothing, and ids the menu never shows.
      {"version", std::nullopt},
      {"", std::nullopt},
      {"hide", std::nullopt},
      {"always-on-top", std::nullopt},
      {"extra:refresh", std::nullopt},
      {"nonsense", std::nullopt},
      {"Quit", std::nullopt},
  };
  // Ids are matched whole and by case: "quit" gives an action, while "Quit" and "extra:refresh"
  // give none. An unknown id yields an empty optional rather than some default action.
  for (const auto& [id, action] : cases) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(tray_action_of(id), action);
  }
}

// Holds one tray on its own in-memory host, created with default settings, so each test starts
// with a visible icon and an empty list of actions.
class TrayIcon : public ::testing::Test {
 protected:
  TrayIcon() {
    auto created = tray::Tray::create(host, {"Sonalto", "2.0.6", app::k_window_icon_png}, {},
                                      [this](TrayAction action) { actions.push_back(action); });
    // ASSERT_TRUE returns from the function and so cannot be used in a constructor. The failure is
    // recorded here and the move is guarded instead, since dereferencing a result that holds an
    // error is undefined.
    EXPECT_TRUE(created);
    if (created) tray = std::move(*created);
  }

  // `at` throws when creation failed and the host has no icon, which ends the test with an error
  // instead of reading past the end of the list.
  platform::memory::MemoryTrayIcon& icon() { return *host.icons.at(0); }

  // Declared before `tray`, so it is destroyed after it and outlives the tray that was created on
  // it.
  MemoryTrayHost host;
  std::unique_ptr<tray::Tray> tray;
  std::vector<TrayAction> actions;
};

TEST_F(TrayIcon, CarriesTheBuiltInImageTheTooltipAndTheShellsMenu) {
  const auto& spec = icon().spec;
  EXPECT_EQ(spec.tooltip, "Sonalto");
  // These are the first four bytes of the PNG signature, enough to tell that the built-in image
  // got through and not an empty one.
  EXPECT_TRUE(spec.icon_png.starts_with("\x89PNG"));
  EXPECT_TRUE(icon().visible);
  EXPECT_EQ(outline(spec.menu),
            (std::vector<std::string>{
                "show:Show Sonalto", "-", "start-minimised:Start Minimised",
                "track-notifications:Track Notifications*", "-", "refresh:Refresh",
                "sign-out:Sign Out", "scrobble:Scrobble to ListenBrainz\u2026", "-",
                "check-updates:Check for Updates", "version:Version 2.0.6!", "quit:Quit"}));
}

TEST_F(TrayIcon, EntriesAskForTheirActionsAndOthersForNothing) {
  // Nine choices lead to eight actions. The repeated update check counts twice, as nothing merges
  // equal requests, and the version entry adds none.
  for (auto label :
       {"Show Sonalto", "Start Minimised", "Track Notifications", "Refresh", "Sign Out",
        "Check for Updates", "Check for Updates", "Version 2.0.6", "Quit"}) {
    icon().choose(label);
  }
  // Calling the callback directly gets past the label lookup, so ids that no entry carries can be
  // delivered too.
  icon().spec.on_menu("nonsense");
  icon().spec.on_menu("hide");  // an entry the menu never shows
  EXPECT_EQ(actions, (std::vector<TrayAction>{TrayAction::show, TrayAction::start_minimised,
                                              TrayAction::track_notifications, TrayAction::refresh,
                                              TrayAction::sign_out, TrayAction::check_updates,
                                              TrayAction::check_updates, TrayAction::quit}));
}

TEST_F(TrayIcon, APrimaryClickOrDoubleClickAsksToShowOthersDoNot) {
  using Event = platform::TrayIconEvent;
  // Each refused row differs from an accepted one in a single field: the kind, the button, or the
  // flag after it. For example, a click with button 1 and true shows the window, but the same
  // click with button 3 or with false does not.
  const std::pair<Event, bool> cases[] = {
      {{Event::Kind::click, 3, true}, false},        {{Event::Kind::click, 2, true}, false},
      {{Event::Kind::click, 1, false}, false},       {{Event::Kind::enter, 1, true}, false},
      {{Event::Kind::move, 1, true}, false},         {{Event::Kind::leave, 1, true}, false},
      {{Event::Kind::double_click, 3, true}, false}, {{Event::Kind::click, 1, true}, true},
      {{Event::Kind::double_click, 1, true}, true},
  };
  for (const auto& [event, shows] : cases) {
    // Without this, the action from one accepted event would still be in the list when the next
    // event is compared.
    actions.clear();
    icon().spec.on_icon_event(event);
    EXPECT_EQ(actions,
              shows ? std::vector<TrayAction>{TrayAction::show} : std::vector<TrayAction>{});
  }
}

TEST(TrayMenu, TheTrackNotificationsTickFollowsItsKey) {
  const std::pair<std::optional<json::Value>, bool> cases[] = {
      {std::nullopt, true},          // absent: on
      {json::Value(true), true},     //
      {json::Value(false), false},   //
      {json::Value("false"), true},  // not a boolean: as if absent
  };
  for (const auto& [stored, ticked] : cases) {
    TrayMenuInputs inputs{"Sonalto", "2.0.6", {}};
    // The key is left out altogether for the absent case; storing a JSON null would test something
    // else.
    if (stored) inputs.settings.extra.emplace("trackNotifications", *stored);
    auto menu = tray_menu(inputs);
    SCOPED_TRACE(stored ? stored->dump() : "absent");
    EXPECT_EQ(menu[3].id, "track-notifications");
    EXPECT_EQ(menu[3].kind, platform::TrayMenuItem::Kind::check);
    EXPECT_EQ(menu[3].checked, ticked);
  }
}

TEST_F(TrayIcon, TheTickFollowsTheSettingsAndHideTakesTheIconAway) {
  app::PersistedSettings settings;
  settings.start_minimised = true;
  settings.always_on_top = true;  // no entry shows it
  tray->update_menu(settings);
  EXPECT_EQ(outline(icon().spec.menu)[2], "start-minimised:Start Minimised*");
  // Default settings stand for the option being switched off again, which shows that the menu is
  // rebuilt from what is passed and keeps no earlier tick.
  tray->update_menu({});
  EXPECT_EQ(outline(icon().spec.menu)[2], "start-minimised:Start Minimised");
  tray->hide();
  // The host still lists the icon after hiding; it is the visible flag that changes, so `icon()`
  // can be used here.
  EXPECT_FALSE(icon().visible);
}

TEST(TrayCreate, NeedsAnIconImageAndAnIcon) {
  MemoryTrayHost host;
  // The empty image is refused before the host is asked for an icon, which is why its list stays
  // empty.
  auto bare = tray::Tray::create(host, {"Sonalto", "2.0.6", {}}, {}, [](TrayAction) {});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "default window icon");
  EXPECT_TRUE(host.icons.empty());

  // From here the host itself refuses. Its text must reach the caller unchanged.
  host.create_error = "no tray on this desktop";
  auto refused =
      tray::Tray::create(host, {"Sonalto", "2.0.6", app::k_window_icon_png}, {}, [](TrayAction) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no tray on this desktop");
}

}  // namespace
}  // namespace sonalto::tray
