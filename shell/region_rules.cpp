/*
 * Looks hosts up in a region table that the caller may replace. Names are normalised with
 * text::comparable_host before they are compared, and the table is walked in order, so the first
 * matching region wins. The first entry is the default region, which is why the cookie lookup
 * starts at the second.
 */
#include "shell/region_rules.h"

#include <algorithm>
#include <string>

#include "app/service.h"
#include "platform/text.h"

namespace sonalto::shell {

namespace {

// An empty path counts as the root, and so does "//", since neither holds a character other than a
// slash.
bool is_root(std::string_view path) {
  return path.find_first_not_of('/') == std::string_view::npos;
}

bool on_cloud_web_host(const url::Url& url, service::Regions regions) {
  return url.has_host() && regional_host(url.host, regions).has_value();
}

}  // namespace

// The result is taken from the region entry and not from the local `host`, so it stays valid after
// the return.
std::optional<std::string_view> regional_host(std::string_view text, service::Regions regions) {
  const std::string host = text::comparable_host(text);
  for (const auto& region : regions) {
    if (host == region.cloud_domain || host == region.cloud_web_host) return region.cloud_web_host;
  }
  return std::nullopt;
}

bool is_sign_in_host(const url::Url& url, service::Regions regions) {
  if (!url.has_host()) return false;
  const std::string host = text::comparable_host(url.host);
  return std::ranges::any_of(regions, [&](const service::Region& region) {
    // Without the empty check, a name that normalises to nothing would match an empty entry in the
    // host list.
    return !host.empty() &&
           std::ranges::find(region.sign_in_hosts, host) != region.sign_in_hosts.end();
  });
}

bool returns_to_app_root(const url::Url& navigation, const url::Url& home,
                         service::Regions regions) {
  return on_cloud_web_host(home, regions) && !is_root(home.path) &&
         on_cloud_web_host(navigation, regions) && is_root(navigation.path);
}

std::optional<std::string_view> region_host_from_cookies(
    const std::vector<cookies::StoredCookie>& stored, service::Regions regions) {
  // subspan must not start past the end, so the offset drops to 0 for an empty table. Table order,
  // not cookie order, decides when several regions have a sign-in cookie.
  for (const auto& region : regions.subspan(std::min<std::size_t>(1, regions.size()))) {
    for (const cookies::StoredCookie& cookie : stored) {
      const std::string domain = text::comparable_host(cookie.domain);
      const bool in_region = text::host_at_or_below(domain, region.cloud_domain) ||
                             text::host_at_or_below(domain, region.company_domain);
      if (in_region && cookies::is_auth_cookie_name(cookie.name)) return region.cloud_web_host;
    }
  }
  return std::nullopt;
}

// The table must not be empty here, because front() has no fallback.
std::string_view default_region_host(service::Regions regions) {
  return regions.front().cloud_web_host;
}

}  // namespace sonalto::shell
