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
    std::optional<std::string> host;
    bool return_home;
  };
  const std::string notes = "https://www.orchardcloud.com/notes";
  const Case cases[] = {
      // The title bar's old path is an address like any other, never a command.
      {std::string(k_chrome) + "close", notes, "music.orchard.com", false},
      // Every host is reported; the program keeps only the regional ones.
      {"https://music.orchard.com/album/1", notes, "music.orchard.com", false},
      {"https://www.orchardcloud.com.cn/notes", notes, "www.orchardcloud.com.cn", false},
      // The service's root after a sign-in, while home is a page below a root: back home.
      {"https://www.orchardcloud.com/", notes, "www.orchardcloud.com", true},
      {"https://www.orchardcloud.com.cn/", notes, "www.orchardcloud.com.cn", true},
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com/", "www.orchardcloud.com",
       false},
      {"https://www.orchardcloud.com/", "https://music.orchard.com/", "www.orchardcloud.com",
       false},
      {"https://music.orchard.com/", notes, "music.orchard.com", false},
      {"https://www.orchardcloud.com/mail", notes, "www.orchardcloud.com", false},
      // Nothing to act on.
      {"about:blank", notes, std::nullopt, false},
      {"not a url", notes, std::nullopt, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target + " from " + each.home);
    auto plan = plan_navigation(each.target, *url::parse(each.home));
    EXPECT_EQ(plan.host, each.host);
    EXPECT_EQ(plan.return_home_when_signed_in, each.return_home);
  }
}

TEST(Navigation, NewWindowsLoadInTheMainViewGoToTheBrowserOrAreDropped) {
  using Kind = NewWindowPlan::Kind;
  struct Case {
    std::string target;
    Kind kind;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      // The title bar's old path is an address like any other.
      {std::string(k_chrome) + "minimize", Kind::load_in_main, "music.orchard.com"},
      // The service's own pages and its sign-in pop-ups stay in the one window.
      {"https://music.orchard.com/x", Kind::load_in_main, "music.orchard.com"},
      {"https://idm.orchard.com/signin", Kind::load_in_main, "idm.orchard.com"},
      {"https://signin.orchard.com.cn/", Kind::load_in_main, "signin.orchard.com.cn"},
      {"https://www.orchardcloud.com.cn/notes", Kind::load_in_main, "www.orchardcloud.com.cn"},
      {"https://ORCHARD.COM/", Kind::load_in_main, "orchard.com"},
      // Anything else with a web, mail or phone address goes to the user's browser.
      {"https://elsewhere.example/", Kind::open_in_browser, "elsewhere.example"},
      {"https://orchard.com.elsewhere.example/", Kind::open_in_browser,
       "orchard.com.elsewhere.example"},
      {"http://notorchard.com/", Kind::open_in_browser, "notorchard.com"},
      {"mailto:someone@example.com", Kind::open_in_browser, std::nullopt},
      {"tel:+441234", Kind::open_in_browser, std::nullopt},
      // Never handed to the desktop.
      {"about:blank", Kind::drop, std::nullopt},
      {"about:blank#frame", Kind::drop, std::nullopt},
      {"file:///etc/passwd", Kind::drop, std::nullopt},
      {"javascript:alert(1)", Kind::drop, std::nullopt},
      {"sonalto://app/index.html", Kind::drop, "app"},
      {"not a url", Kind::drop, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target);
    auto plan = plan_new_window(each.target);
    EXPECT_EQ(plan.kind, each.kind);
    EXPECT_EQ(plan.host, each.host);
  }
}

}  // namespace
}  // namespace sonalto::shell
