// Which of the page's new windows are the user's links, as Chromium's request tells it.
#include "platform/qt/new_window.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

using Where = QWebEngineNewWindowRequest::DestinationType;

TEST(ChromiumNewWindow, TheDestinationTellsTheUsersLinkAndTheKeysOnlyATabInFront) {
  struct Case {
    const char* what;
    Where where;
    Modifiers held;
    bool users_link;
  };
  const Modifiers none{}, ctrl_shift{true, true, false, false}, alt{false, false, true, false};
  const Case cases[] = {
      // The key may be up before the engine asks: the destination still says it.
      {"a middle click or a Ctrl-click", Where::InNewBackgroundTab, none, true},
      {"a Shift-click", Where::InNewWindow, none, true},
      {"a link's target or a script's window.open", Where::InNewTab, none, false},
      {"a Ctrl+Shift-click", Where::InNewTab, ctrl_shift, true},
      {"a script's pop-up", Where::InNewDialog, none, false},
      {"Alt asks for no tab", Where::InNewTab, alt, false},
  };
  for (const auto& c : cases) {
    NewWindowAsk ask = read_new_window("https://elsewhere.example/", c.where, true, c.held);
    EXPECT_EQ(ask.users_link, c.users_link) << c.what;
    EXPECT_TRUE(ask.link.new_window) << c.what;
    EXPECT_EQ(ask.link.url, "https://elsewhere.example/") << c.what;
  }
}

TEST(ChromiumNewWindow, TheGestureIsTheEnginesOwn) {
  for (bool user : {true, false}) {
    auto ask = read_new_window("https://elsewhere.example/", Where::InNewTab, user, {});
    EXPECT_EQ(ask.link.user_gesture, user);
    EXPECT_FALSE(ask.link.top_frame);
  }
}

}  // namespace
}  // namespace sonalto::platform::qt
