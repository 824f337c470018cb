// HTTPS for the updater: blocking, so only for worker threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace sonalto::platform {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::size_t max_bytes = 0;         // a larger body fails the request
  std::chrono::seconds timeout{60};  // for the whole request, head and body
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::optional<std::size_t> content_length;
};

class Http {
 public:
  virtual ~Http() = default;
  // A GET of an "https" URL; a redirect anywhere but to https fails it.
  virtual std::expected<HttpResponse, std::string> get(const HttpRequest& request) = 0;
};

}  // namespace sonalto::platform
