// The title bar drawn into the page has no line to native code: its buttons navigate to a
// reserved path on the page's own origin, which the webview's handlers recognise and cancel.
#pragma once

#include <optional>
#include <string_view>

#include "platform/url.h"

namespace sonalto::shell {

inline constexpr std::string_view k_chrome_path_marker = "/__nimbus_win_chrome__/";

enum class ChromeCommand { minimize, maximize, close, refresh };

std::optional<ChromeCommand> chrome_command_of(const url::Url& url);
std::optional<ChromeCommand> chrome_command_of(std::string_view url);

}  // namespace sonalto::shell
