// What the main webview's new-window requests turn into, as plain plans.
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

constexpr std::string_view k_chrome = "https://music.orchard.com/__nimbus_win_chrome__/";

TEST(Navigation, NewWindowsLoadInTheMainViewGoToTheBrowserOrAreDropped) {
  using Kind = NewWindowPlan::Kind;
  struct Case {
    std::string target;
    Kind kind;
  };
  const Case cases[] = {
      // The title bar's old path is an address like any other.
      {std::string(k_chrome) + "minimize", Kind::load_in_main},
      // The service's own pages and its sign-in pop-ups stay in the one window.
      {"https://music.orchard.com/x", Kind::load_in_main},
      {"https://idm.orchard.com/signin", Kind::load_in_main},
      {"https://signin.orchard.com.cn/", Kind::load_in_main},
      {"https://www.orchardcloud.com.cn/notes", Kind::load_in_main},
      {"https://ORCHARD.COM/", Kind::load_in_main},
      // Any other web page goes to the user's browser.
      {"https://elsewhere.example/", Kind::open_in_browser},
      {"https://orchard.com.elsewhere.example/", Kind::open_in_browser},
      {"http://notorchard.com/", Kind::open_in_browser},
      // Never handed to the desktop on a page's say-so.
      {"mailto:someone@example.com?attach=/etc/passwd", Kind::drop},
      {"tel:+441234", Kind::drop},
      {"about:blank", Kind::drop},
      {"about:blank#frame", Kind::drop},
      {"file:///etc/passwd", Kind::drop},
      {"javascript:alert(1)", Kind::drop},
      {"sonalto://app/index.html", Kind::drop},
      {"not a url", Kind::drop},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target);
    auto plan = plan_new_window(each.target);
    EXPECT_EQ(plan.kind, each.kind);
  }
}

}  // namespace
}  // namespace sonalto::shell
