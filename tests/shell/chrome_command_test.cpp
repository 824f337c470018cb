/*
 * Tests how a URL is turned into a window command and what the command does to the main window.
 * The first test only reads URLs. The others share a fixture with an in-memory platform that
 * starts with one visible window labelled main; they send a command, let the platform run until it
 * is idle, and then look at the window. That middle step is needed, because commands are queued
 * rather than carried out at once.
 */
#include "shell/chrome_command.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace sonalto::shell {
namespace {

using platform::memory::MemoryPlatform;

TEST(ChromeCommand, RecognisesOnlyTheFourExactNamesAfterTheMarker) {
  // The marker must be part of the path: behind ? or # it does not count. The word after it must
  // match as a whole and in lower case, so Close and closed are refused, while further segments or
  // a query after it are ignored.
  const std::pair<std::string_view, std::optional<ChromeCommand>> cases[] = {
      {"https://music.orchard.com/__nimbus_win_chrome__/minimize", ChromeCommand::minimize},
      {"https://music.orchard.com/__nimbus_win_chrome__/maximize", ChromeCommand::maximize},
      {"https://music.orchard.com/__nimbus_win_chrome__/close", ChromeCommand::close},
      {"https://music.orchard.com/__nimbus_win_chrome__/refresh", ChromeCommand::refresh},
      {"https://music.orchard.com/__nimbus_win_chrome__/maximize/and/more",
       ChromeCommand::maximize},
      {"https://music.orchard.com/deep/path/__nimbus_win_chrome__/close", ChromeCommand::close},
      {"https://music.orchard.com/__nimbus_win_chrome__/close?x=1#y", ChromeCommand::close},
      {"https://music.orchard.com/__nimbus_win_chrome__/Close", std::nullopt},
      {"https://music.orchard.com/__nimbus_win_chrome__/", std::nullopt},
      {"https://music.orchard.com/__nimbus_win_chrome__/closed", std::nullopt},
      {"https://music.orchard.com/__nimbus_win_chrome__", std::nullopt},
      {"https://music.orchard.com/?/__nimbus_win_chrome__/close", std::nullopt},
      {"https://music.orchard.com/#/__nimbus_win_chrome__/close", std::nullopt},
      {"https://music.orchard.com/", std::nullopt},
      {"not a url /__nimbus_win_chrome__/close", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(chrome_command_of(text), expected);
  }
}

class PerformChromeCommand : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the platform is reset while app is still
  // alive.
  ~PerformChromeCommand() override { platform->reset(); }
  PerformChromeCommand() : platform(std::make_shared<MemoryPlatform>()), app(platform) {
    platform::WebviewWindowSpec spec;
    spec.label = "main";
    spec.visible = true;
    (void)platform->create_webview_window(spec);
    home = *url::parse("https://www.orchardcloud.com.cn/notes");
  }
  // Declared before app because app is built from it, and members are initialised in the order of
  // declaration.
  std::shared_ptr<MemoryPlatform> platform;
  App app;
  url::Url home;
};

TEST_F(PerformChromeCommand, WindowCommandsRunAfterTheCallbackReturns) {
  perform_chrome_command(app, ChromeCommand::maximize, home);
  EXPECT_FALSE(platform->window("main").maximized);  // queued, not done inside the callback
  platform->run_until_idle();
  EXPECT_TRUE(platform->window("main").maximized);

  // A second maximize undoes the first, so the command is a toggle.
  perform_chrome_command(app, ChromeCommand::maximize, home);
  platform->run_until_idle();
  EXPECT_FALSE(platform->window("main").maximized);

  perform_chrome_command(app, ChromeCommand::minimize, home);
  platform->run_until_idle();
  EXPECT_TRUE(platform->window("main").minimized);

  perform_chrome_command(app, ChromeCommand::close, home);
  platform->run_until_idle();
  EXPECT_FALSE(platform->window("main").visible);
  EXPECT_TRUE(platform->windows.contains("main"));  // hidden, not closed
}

TEST_F(PerformChromeCommand, RefreshLoadsTheHomeFromAWorker) {
  perform_chrome_command(app, ChromeCommand::refresh, home);
  // The worker is counted as soon as the call returns; the navigation is looked for only after the
  // platform has run.
  EXPECT_EQ(platform->spawned.size(), 1u);
  platform->run_until_idle();
  EXPECT_EQ(platform->window("main").navigations.back(), "https://www.orchardcloud.com.cn/notes");
}

TEST_F(PerformChromeCommand, WithoutAMainWindowNothingHappens) {
  // With the window gone, the commands must neither fail nor create a new one, whichever of the
  // four is sent.
  platform->windows.clear();
  for (auto command : {ChromeCommand::minimize, ChromeCommand::maximize, ChromeCommand::close,
                       ChromeCommand::refresh}) {
    perform_chrome_command(app, command, home);
  }
  platform->run_until_idle();
  EXPECT_TRUE(platform->windows.empty());
}

}  // namespace
}  // namespace sonalto::shell
