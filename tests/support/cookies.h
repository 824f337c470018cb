// The service's cookies as the tests make them: a stored record and the same cookie in the
// webview's jar, both valid for an hour from the in-memory clock's start.
#pragma once

#include <cstdint>
#include <string>

#include "shell/cookies/cookie_store.h"
#include "shell/cookies/webview_cookies.h"

namespace sonalto::testing {

inline constexpr std::int64_t k_memory_clock_start = 1'800'000'000;

inline cookies::StoredCookie stored(std::string name, std::string value,
                                    std::string domain = ".orchard.com") {
  cookies::StoredCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  cookie.url = "https://orchard.com/";
  cookie.expiration_date = k_memory_clock_start + 3600;
  cookie.same_site = "lax";
  return cookie;
}

inline platform::Cookie in_jar(std::string name, std::string value,
                               std::string domain = ".orchard.com") {
  return cookies::webview_cookie_from_stored(
      stored(std::move(name), std::move(value), std::move(domain)));
}

}  // namespace sonalto::testing
