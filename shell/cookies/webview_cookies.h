// The main webview's cookie jar as the login persistence sees it: the service's cookies in stored
// form, and putting stored cookies back.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::cookies {

inline constexpr std::chrono::seconds k_apply_timeout{20};
// The jar answers in milliseconds; this only keeps a stalled one from holding a worker for ever.
inline constexpr std::chrono::seconds k_listing_timeout{20};

std::int64_t unix_now(const App& app);

// Every cookie of the jar, as the platform lists them; from a worker thread.
std::expected<std::vector<platform::Cookie>, std::string> list_webview_cookies(
    const App& app, std::string_view label);

// The service's cookies in stored form.
std::expected<std::vector<StoredCookie>, std::string> read_webview_cookies(const App& app,
                                                                           std::string_view label);
std::expected<bool, std::string> has_auth_cookie_in_webview(const App& app, std::string_view label);

// Puts the cookies into the jar and says how many went in.
std::expected<std::size_t, std::string> apply_cookies(const App& app, std::string_view label,
                                                      const std::vector<StoredCookie>& cookies);

// The result of putting cookies in, from each cookie's error text (empty: it went in).
std::expected<std::size_t, std::string> apply_result(const std::vector<std::string>& errors);

platform::Cookie webview_cookie_from_stored(const StoredCookie& cookie);

}  // namespace sonalto::cookies
