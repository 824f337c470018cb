// Puts the sign-in of an earlier run back into the webview before the service's first page
// loads, then starts keeping the file current.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <string>

#include "platform/app.h"
#include "platform/url.h"

namespace sonalto::cookies {

using namespace std::chrono_literals;

// One wait before each attempt: 31.35 s in all.
inline constexpr std::array<std::chrono::milliseconds, 10> k_restore_schedule = {
    50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 8000ms, 12000ms};
inline constexpr std::chrono::milliseconds k_restore_settle = 300ms;

// One attempt: true when cookies went back, false when none are stored.
std::expected<bool, std::string> restore_cookies(const App& app, std::string_view label);

// The restore worker: attempts on the schedule, then the first navigation to the start URL,
// then the cookie poll.
void start_cookie_restore(const App& app, std::string label, url::Url start_url);

}  // namespace sonalto::cookies
