// HTTPS requests over libsoup for worker threads: a GET's redirects are followed here, each one
// checked to stay on https before it is requested, and one deadline ends the whole exchange,
// response head included.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <string>

#include "platform/http.h"

namespace sonalto::platform::gio {

inline constexpr int k_max_redirects = 5;

// Blocks the calling thread, which must not be the one running the program's main loop: the
// exchange runs on a main context of its own, so the thread waits only in that context's poll.
// Errors:
//   "only https addresses are fetched: <url>"
//   "redirected away from https: <url>"
//   "too many redirects (more than 5)"
//   "the response is larger than <max_bytes> bytes"
//   "timed out after <timeout> s"
//   "stopped: the program is ending"
//   libsoup's or GIO's text for a failed connection or transfer
// A cancelled `stop` ends the exchange at once, from any thread.
std::expected<HttpResponse, std::string> https_get(const HttpRequest& request,
                                                   GCancellable* stop = nullptr);

class GioHttp final : public Http {
 public:
  GioHttp() : stop_(g_cancellable_new()) {}
  ~GioHttp() override { g_object_unref(stop_); }
  GioHttp(const GioHttp&) = delete;
  GioHttp& operator=(const GioHttp&) = delete;

  std::expected<HttpResponse, std::string> get(const HttpRequest& request) override {
    return https_get(request, stop_);
  }
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) override {
    return https_get(request, stop_);
  }
  // Any thread: every exchange under way, and every later one, fails at once.
  void stop() { g_cancellable_cancel(stop_); }

 private:
  GCancellable* stop_;
};

}  // namespace sonalto::platform::gio
