// Which of the page's new windows are the user's links, as Chromium's request tells it.
#include "platform/qt/new_window.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

using Where = QWebEngineNewWindowRequest::DestinationType;

TEST(ChromiumNewWindow, TheDestinationAloneTellsTheUsersLink) {
  struct Case {
    const char* what;
    Where where;
    bool users_link;
  };
  const Case cases[] = {
      {"a middle click or a Ctrl-click on a link", Where::InNewBackgroundTab, true},
      {"a Shift-click on a link", Where::InNewWindow, true},
      {"a link's target, a script's window.open", Where::InNewTab, false},
      {"a script's pop-up", Where::InNewDialog, false},
  };
  for (const auto& c : cases) {
    NewWindowAsk ask = read_new_window("https://elsewhere.example/", c.where, true);
    EXPECT_EQ(ask.users_link, c.users_link) << c.what;
    EXPECT_TRUE(ask.link.new_window) << c.what;
    EXPECT_EQ(ask.link.url, "https://elsewhere.example/") << c.what;
    // No key or button is made up for it.
    EXPECT_EQ(ask.link.button, 1) << c.what;
    EXPECT_FALSE(ask.link.ctrl || ask.link.shift || ask.link.alt || ask.link.meta) << c.what;
  }
}

TEST(ChromiumNewWindow, TheGestureIsTheEnginesOwn) {
  for (bool user : {true, false}) {
    auto ask = read_new_window("https://elsewhere.example/", Where::InNewTab, user);
    EXPECT_EQ(ask.link.user_gesture, user);
    EXPECT_FALSE(ask.link.top_frame);
  }
}

}  // namespace
}  // namespace sonalto::platform::qt
