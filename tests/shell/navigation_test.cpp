// What the main webview's navigations and new-window requests turn into, as plain plans.
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

constexpr std::string_view k_chrome = "https://music.orchard.com/__nimbus_win_chrome__/";

TEST(Navigation, PlansFollowTheTargetAndTheHome) {
  struct Case {
    std::string target;
    std::string home;
    bool allow;
    std::optional<ChromeCommand> command;
    std::optional<std::string> host;
    bool return_home;
  };
  const std::string notes = "https://www.orchardcloud.com/notes";
  const Case cases[] = {
      // Title-bar buttons are cancelled and carried out instead.
      {std::string(k_chrome) + "close", notes, false, ChromeCommand::close, std::nullopt, false},
      {std::string(k_chrome) + "refresh", notes, false, ChromeCommand::refresh, std::nullopt,
       false},
      {std::string(k_chrome) + "Close", notes, true, std::nullopt, "music.orchard.com", false},
      // Every host is reported; the program keeps only the regional ones.
      {"https://music.orchard.com/album/1", notes, true, std::nullopt, "music.orchard.com", false},
      {"https://www.orchardcloud.com.cn/notes", notes, true, std::nullopt,
       "www.orchardcloud.com.cn", false},
      // The service's root after a sign-in, while home is a page below a root: back home.
      {"https://www.orchardcloud.com/", notes, true, std::nullopt, "www.orchardcloud.com", true},
      {"https://www.orchardcloud.com.cn/", notes, true, std::nullopt, "www.orchardcloud.com.cn",
       true},
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com/", true, std::nullopt,
       "www.orchardcloud.com", false},
      {"https://www.orchardcloud.com/", "https://music.orchard.com/", true, std::nullopt,
       "www.orchardcloud.com", false},
      {"https://music.orchard.com/", notes, true, std::nullopt, "music.orchard.com", false},
      {"https://www.orchardcloud.com/mail", notes, true, std::nullopt, "www.orchardcloud.com",
       false},
      // Nothing to act on.
      {"about:blank", notes, true, std::nullopt, std::nullopt, false},
      {"not a url", notes, true, std::nullopt, std::nullopt, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target + " from " + each.home);
    auto plan = plan_navigation(each.target, *url::parse(each.home));
    EXPECT_EQ(plan.allow, each.allow);
    EXPECT_EQ(plan.command, each.command);
    EXPECT_EQ(plan.host, each.host);
    EXPECT_EQ(plan.return_home_when_signed_in, each.return_home);
  }
}

TEST(Navigation, NewWindowsLoadInTheMainViewGoToTheBrowserOrAreDropped) {
  using Kind = NewWindowPlan::Kind;
  struct Case {
    std::string target;
    Kind kind;
    std::optional<ChromeCommand> command;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {std::string(k_chrome) + "minimize", Kind::command, ChromeCommand::minimize, std::nullopt},
      {std::string(k_chrome) + "maximize", Kind::command, ChromeCommand::maximize, std::nullopt},
      // The service's own pages and its sign-in pop-ups stay in the one window.
      {"https://music.orchard.com/x", Kind::load_in_main, std::nullopt, "music.orchard.com"},
      {"https://idm.orchard.com/signin", Kind::load_in_main, std::nullopt, "idm.orchard.com"},
      {"https://signin.orchard.com.cn/", Kind::load_in_main, std::nullopt, "signin.orchard.com.cn"},
      {"https://www.orchardcloud.com.cn/notes", Kind::load_in_main, std::nullopt,
       "www.orchardcloud.com.cn"},
      {"https://ORCHARD.COM/", Kind::load_in_main, std::nullopt, "orchard.com"},
      // Anything else with a web, mail or phone address goes to the user's browser.
      {"https://elsewhere.example/", Kind::open_in_browser, std::nullopt, "elsewhere.example"},
      {"https://orchard.com.elsewhere.example/", Kind::open_in_browser, std::nullopt,
       "orchard.com.elsewhere.example"},
      {"http://notorchard.com/", Kind::open_in_browser, std::nullopt, "notorchard.com"},
      {"mailto:someone@example.com", Kind::open_in_browser, std::nullopt, std::nullopt},
      {"tel:+441234", Kind::open_in_browser, std::nullopt, std::nullopt},
      // Never handed to the desktop.
      {"about:blank", Kind::drop, std::nullopt, std::nullopt},
      {"about:blank#frame", Kind::drop, std::nullopt, std::nullopt},
      {"file:///etc/passwd", Kind::drop, std::nullopt, std::nullopt},
      {"javascript:alert(1)", Kind::drop, std::nullopt, std::nullopt},
      {"sonalto://app/index.html", Kind::drop, std::nullopt, "app"},
      {"not a url", Kind::drop, std::nullopt, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target);
    auto plan = plan_new_window(each.target);
    EXPECT_EQ(plan.kind, each.kind);
    EXPECT_EQ(plan.command, each.command);
    EXPECT_EQ(plan.host, each.host);
  }
}

}  // namespace
}  // namespace sonalto::shell
