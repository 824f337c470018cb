// The main webview's cookie jar as the login persistence sees it: the service's cookies in stored
// form, and putting stored cookies back. Every call answers once, on the main thread, within a
// time bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/cookie_jar.h"
#include "platform/event_loop.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::cookies {

// The jar answers in milliseconds; the bounds only keep a stalled one from holding a flow.
inline constexpr std::chrono::seconds k_apply_timeout{20};
inline constexpr std::chrono::seconds k_listing_timeout{20};

template <class T>
using Answer = std::function<void(std::expected<T, std::string>)>;

class WebviewCookies {
 public:
  WebviewCookies(platform::EventLoop& loop, platform::CookieJar& jar) : loop_(loop), jar_(jar) {}

  std::int64_t unix_now() const;
  // Every cookie of the jar.
  void list(Answer<std::vector<platform::Cookie>> done);
  // The service's cookies in stored form.
  void read(Answer<std::vector<StoredCookie>> done);
  void has_auth_cookie(Answer<bool> done);
  // Puts the cookies in and says how many went in.
  void apply(const std::vector<StoredCookie>& cookies, Answer<std::size_t> done);
  void remove(platform::Cookie cookie, Answer<void> done);
  void clear_browsing_data(Answer<void> done);

 private:
  platform::EventLoop& loop_;
  platform::CookieJar& jar_;
};

// The result of putting cookies in, from each cookie's error text (empty: it went in).
std::expected<std::size_t, std::string> apply_result(const std::vector<std::string>& errors);

platform::Cookie webview_cookie_from_stored(const StoredCookie& cookie);

}  // namespace sonalto::cookies
