#include "shell/cookies/webview_cookies.h"

#include <chrono>

#include "platform/process.h"
#include "shell/cookies/channel.h"

namespace sonalto::cookies {

std::int64_t unix_now(const App& app) {
  return std::chrono::duration_cast<std::chrono::seconds>(app.platform().now().time_since_epoch())
      .count();
}

std::expected<std::vector<platform::Cookie>, std::string> list_webview_cookies(
    const App& app, std::string_view label) {
  using Listing = std::expected<std::vector<platform::Cookie>, std::string>;
  auto [channel, sender] = Channel<Listing>::open();
  auto started = app.platform().list_cookies(
      label, [sender](Listing listing) { sender->send(std::move(listing)); });
  sender.reset();
  if (!started) return std::unexpected(started.error());
  auto received = channel->receive(app.platform(), k_listing_timeout);
  if (!received) return std::unexpected(received.error());
  return std::move(*received);
}

std::expected<std::vector<StoredCookie>, std::string> read_webview_cookies(const App& app,
                                                                           std::string_view label) {
  auto listed = list_webview_cookies(app, label);
  if (!listed) return std::unexpected("cookies(): " + listed.error());
  auto now = unix_now(app);
  std::vector<StoredCookie> stored;
  for (const auto& cookie : *listed) {
    if (auto converted = stored_from_webview(cookie, now)) stored.push_back(std::move(*converted));
  }
  return stored;
}

std::expected<bool, std::string> has_auth_cookie_in_webview(const App& app,
                                                            std::string_view label) {
  auto stored = read_webview_cookies(app, label);
  if (!stored) return std::unexpected(stored.error());
  return has_auth_cookie(*stored);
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
      log_line("[cookies] webview2 applied " + std::to_string(applied) + ", " +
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

std::expected<std::size_t, std::string> apply_cookies(const App& app, std::string_view label,
                                                      const std::vector<StoredCookie>& cookies) {
  // Cookies without a name or a domain cannot go in; they are skipped, not counted.
  std::vector<platform::Cookie> applicable;
  for (const auto& cookie : cookies) {
    if (cookie.name.empty() || cookie.domain.empty()) continue;
    applicable.push_back(webview_cookie_from_stored(cookie));
  }
  if (applicable.empty()) return apply_result({});
  using Errors = std::vector<std::string>;
  auto [channel, sender] = Channel<Errors>::open();
  auto started = app.platform().add_cookies(
      label, std::move(applicable), [sender](Errors errors) { sender->send(std::move(errors)); });
  sender.reset();
  if (!started) return std::unexpected("with_webview: " + started.error());
  auto errors = channel->receive(app.platform(), k_apply_timeout);
  if (!errors) return std::unexpected("cookie set wait: " + errors.error());
  return apply_result(*errors);
}

}  // namespace sonalto::cookies
