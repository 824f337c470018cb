// HTTPS GETs over libsoup for worker threads: redirects are followed here, each one checked to
// stay on https before it is requested, and one deadline ends the whole exchange, response head
// included.
#pragma once

#include <expected>
#include <string>

#include "platform/http.h"

namespace sonalto::platform::gtk {

inline constexpr int k_max_redirects = 5;

// Blocks the calling thread, which must not be the one running the program's main loop: the
// exchange runs on a main context of its own, so the thread waits only in that context's poll.
// Errors:
//   "only https addresses are fetched: <url>"
//   "redirected away from https: <url>"
//   "too many redirects (more than 5)"
//   "the response is larger than <max_bytes> bytes"
//   "timed out after <timeout> s"
//   libsoup's or GIO's text for a failed connection or transfer
std::expected<HttpResponse, std::string> https_get(const HttpRequest& request);

class GtkHttp final : public Http {
 public:
  std::expected<HttpResponse, std::string> get(const HttpRequest& request) override {
    return https_get(request);
  }
};

}  // namespace sonalto::platform::gtk
