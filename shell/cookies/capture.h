// Keeps cookies.json current with the webview's sign-in, and signs out.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "platform/app.h"
#include "platform/url.h"

namespace sonalto::cookies {

inline constexpr std::chrono::seconds k_poll_interval{5};
inline constexpr std::chrono::milliseconds k_sign_out_settle{50};

// Saves the service's cookies when they changed since the last save.
std::expected<void, std::string> persist_cookies(const App& app, std::string_view label);
// Saves the main webview's cookies, logging a failure.
void persist_main_webview(const App& app);

void start_cookie_poll(const App& app, std::string label);
void start_save_after_sign_in(const App& app, std::string label);

std::expected<void, std::string> sign_out_clear(const App& app, std::string_view label);
// Signs out and goes back to `home`; the home URL shared with the handlers becomes `home` too.
void start_sign_out(const App& app, url::Url home);

}  // namespace sonalto::cookies
