// The title bar drawn into the page has no line to native code: its buttons navigate to a
// reserved path on the page's own origin, which the webview's handlers recognise and cancel.
#pragma once

#include <optional>
#include <string_view>

#include "platform/app.h"
#include "platform/url.h"

namespace sonalto::shell {

inline constexpr std::string_view k_chrome_path_marker = "/__nimbus_win_chrome__/";

enum class ChromeCommand { minimize, maximize, close, refresh };

std::optional<ChromeCommand> chrome_command_of(const url::Url& url);
std::optional<ChromeCommand> chrome_command_of(std::string_view url);

// Runs on the main thread inside a webview callback; never blocks.
void perform_chrome_command(const App& app, ChromeCommand command, const url::Url& home);

}  // namespace sonalto::shell
