// HTTPS for the updater and the scrobbler: blocking, so only for worker threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonalto::platform {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::size_t max_bytes = 0;         // a larger body fails the request
  std::chrono::seconds timeout{60};  // for the whole request, head and body
  std::string method = "GET";        // anything but GET is sent once, redirects not followed
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;  // with a body
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::optional<std::size_t> content_length;
  // By lower-case name; a header given twice keeps its values joined by ", ".
  std::map<std::string, std::string> headers = {};
};

class Http {
 public:
  virtual ~Http() = default;
  // The request to an "https" URL; a redirect anywhere but to https fails it.
  virtual std::expected<HttpResponse, std::string> get(const HttpRequest& request) = 0;
  // The same for any method: a GET, a POST with its body.
  virtual std::expected<HttpResponse, std::string> send(const HttpRequest& request) = 0;
};

}  // namespace sonalto::platform
