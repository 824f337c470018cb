// The webview's cookie jar. Each operation reports exactly once, on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace sonalto::platform {

enum class SameSite { unset, none, lax, strict };

struct Cookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<std::int64_t> expires;  // whole Unix seconds; absent for a session cookie
  SameSite same_site = SameSite::unset;
  std::optional<bool> secure;
  std::optional<bool> http_only;
};

class CookieJar {
 public:
  using CookiesDone = std::function<void(std::expected<std::vector<Cookie>, std::string>)>;
  using ResultDone = std::function<void(Result)>;
  // One error text per cookie, in order: empty where the cookie went in.
  using AddDone = std::function<void(std::vector<std::string> errors)>;

  virtual ~CookieJar() = default;
  virtual void list(CookiesDone done) = 0;
  virtual void add(std::vector<Cookie> cookies, AddDone done) = 0;
  virtual void remove(Cookie cookie, ResultDone done) = 0;
  // Every kind of website data the webview keeps, cookies included.
  virtual void clear_browsing_data(ResultDone done) = 0;
};

}  // namespace sonalto::platform
