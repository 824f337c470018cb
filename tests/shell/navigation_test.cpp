// What the main webview's new-window requests turn into, as plain plans.
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

constexpr std::string_view k_chrome = "https://music.orchard.com/__nimbus_win_chrome__/";

// Web addresses are told apart by their host, compared without regard to case and by whole names:
// notorchard.com and orchard.com.elsewhere.example both contain the service's name and still go to
// the browser. Addresses that are not http or https are dropped, the program's own scheme among
// them.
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

// A request is allowed when nobody in the page asked, shown by an empty origin, or when the asking
// origin equals that of the top page in scheme, host and port. The target does not decide: a frame
// at music.orchard.com:444 may not even send the window to the player's own site.
TEST(MainFrameRequests, OnlyTheTopPageOrTheUserSendsTheWindowElsewhere) {
  const std::string player = "https://music.orchard.com/album/1";
  struct Case {
    const char* what;
    // In order: the address wanted, the address of the top page, and the origin that asks. The
    // origin "null" is what browsers write for one that cannot be named, and it matches no top
    // page.
    platform::MainFrameRequest request;
    bool allowed;
  } cases[] = {
      {"the user or the program", {"https://elsewhere.example/", player, ""}, true},
      {"the top page itself",
       {"https://idm.orchard.com/signin", player, "https://music.orchard.com"},
       true},
      {"the top page, its port named",
       {"https://x.example/", "https://a.example:8443/", "https://a.example:8443"},
       true},
      {"a frame of another site",
       {"https://elsewhere.example/", player, "https://ads.example"},
       false},
      {"a frame of another service host, to the China region",
       {"https://www.orchardcloud.com.cn/", player, "https://idm.orchard.com"},
       false},
      {"a frame on another port",
       {"https://music.orchard.com/", player, "https://music.orchard.com:444"},
       false},
      {"a frame of another scheme",
       {"https://music.orchard.com/", player, "http://music.orchard.com"},
       false},
      {"a frame that cannot be named", {"https://elsewhere.example/", player, "null"}, false},
      {"the program's own page", {player, "sonalto://app/error.html", "sonalto://app"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allows_main_frame_request(c.request), c.allowed) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::shell
