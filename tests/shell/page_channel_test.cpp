#include "shell/chrome_command.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

TEST(ChromeCommand, RecognisesOnlyTheFourExactNamesAfterTheMarker) {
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

}  // namespace
}  // namespace sonalto::shell
