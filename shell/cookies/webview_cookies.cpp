/*
 * Puts a time limit around the webview's callback-based cookie jar and converts cookies between
 * its form and the stored one. Reading is a chain: the jar is listed, the cookies are converted,
 * then tested for an auth cookie, with an error handed up in place of a value. Restoring goes the
 * other way and turns the jar's per-cookie error texts into one count or one error. The
 * WebviewCookies object must outlive a pending read, whose callback still uses it.
 */
#include "shell/cookies/webview_cookies.h"

#include "platform/deadline.h"
#include "platform/process.h"

namespace sonalto::cookies {
namespace {

std::string timed_out(std::chrono::seconds limit) {
  return "no answer from the cookie jar within " + std::to_string(limit.count()) + " s";
}

}  // namespace

std::int64_t WebviewCookies::unix_now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(loop_.wall_now().time_since_epoch())
      .count();
}

void WebviewCookies::list(Answer<std::vector<platform::Cookie>> done) {
  using Listing = std::expected<std::vector<platform::Cookie>, std::string>;
  // The last argument is what done receives when the jar stays silent for the whole limit, so
  // callers handle a timeout like a failed listing.
  jar_.list(platform::within<Listing>(loop_, k_listing_timeout, std::move(done),
                                      std::unexpected(timed_out(k_listing_timeout))));
}

void WebviewCookies::read(Answer<std::vector<StoredCookie>> done) {
  list([this,
        done = std::move(done)](std::expected<std::vector<platform::Cookie>, std::string> listed) {
    if (!listed) return done(std::unexpected("cookies(): " + listed.error()));
    auto now = unix_now();
    std::vector<StoredCookie> stored;
    for (const auto& cookie : *listed) {
      // A cookie that does not convert is left out without an error; if none converts, the answer
      // is an empty list, still a success.
      if (auto converted = stored_from_webview(cookie, now))
        stored.push_back(std::move(*converted));
    }
    done(std::move(stored));
  });
}

void WebviewCookies::has_auth_cookie(Answer<bool> done) {
  read([done = std::move(done)](std::expected<std::vector<StoredCookie>, std::string> stored) {
    if (!stored) return done(std::unexpected(stored.error()));
    done(cookies::has_auth_cookie(*stored));
  });
}

void WebviewCookies::apply(const std::vector<StoredCookie>& cookies, Answer<std::size_t> done) {
  // Cookies without a name or a domain cannot go in; they are skipped, not counted.
  std::vector<platform::Cookie> applicable;
  for (const auto& cookie : cookies) {
    if (cookie.name.empty() || cookie.domain.empty()) continue;
    applicable.push_back(webview_cookie_from_stored(cookie));
  }
  // With nothing to put in, the jar is not called, and done gets the error "no cookies to apply"
  // before this method returns.
  if (applicable.empty()) return done(apply_result({}));
  using Errors = std::optional<std::vector<std::string>>;
  // No value here means the time ran out; an empty vector means the jar answered without any
  // texts, which apply_result reports as an error.
  std::function<void(Errors)> answered = [done = std::move(done)](Errors errors) {
    if (!errors) return done(std::unexpected("cookie set wait: " + timed_out(k_apply_timeout)));
    done(apply_result(*errors));
  };
  auto bounded =
      platform::within<Errors>(loop_, k_apply_timeout, std::move(answered), std::nullopt);
  jar_.add(std::move(applicable),
           [bounded](std::vector<std::string> errors) { bounded(std::move(errors)); });
}

void WebviewCookies::remove(platform::Cookie cookie, Answer<void> done) {
  jar_.remove(std::move(cookie),
              platform::within<platform::Result>(loop_, k_listing_timeout, std::move(done),
                                                 std::unexpected(timed_out(k_listing_timeout))));
}

void WebviewCookies::clear_browsing_data(Answer<void> done) {
  jar_.clear_browsing_data(platform::within<platform::Result>(
      loop_, k_listing_timeout, std::move(done), std::unexpected(timed_out(k_listing_timeout))));
}

platform::Cookie webview_cookie_from_stored(const StoredCookie& cookie) {
  platform::Cookie converted;
  converted.name = cookie.name;
  converted.value = cookie.value;
  converted.domain = cookie.domain;
  converted.path = cookie.path;
  converted.expires = cookie.expiration_date;
  converted.same_site = same_site_for_restore(cookie.same_site);
  converted.secure = cookie.secure;
  converted.http_only = cookie.http_only;
  return converted;
}

// One cookie that went in is enough for success: {"", "bad", ""} returns 2 and logs one failure,
// while {"bad", "worse"} returns the error "bad; worse".
std::expected<std::size_t, std::string> apply_result(const std::vector<std::string>& errors) {
  std::size_t applied = 0;
  std::vector<std::string> failures;
  for (const auto& error : errors) {
    if (error.empty()) {
      ++applied;
    } else {
      failures.push_back(error);
    }
  }
  if (applied > 0) {
    if (!failures.empty()) {
      log_line("[cookies] webview applied " + std::to_string(applied) + ", " +
               std::to_string(failures.size()) + " failed (e.g. " + failures.front() + ")");
    }
    return applied;
  }
  if (failures.empty()) return std::unexpected(std::string("no cookies to apply"));
  std::string joined;
  for (const auto& failure : failures) {
    if (!joined.empty()) joined += "; ";
    joined += failure;
  }
  return std::unexpected(joined);
}

}  // namespace sonalto::cookies
