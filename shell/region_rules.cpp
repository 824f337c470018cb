#include "shell/region_rules.h"

#include <algorithm>
#include <string>

#include "app/service.h"
#include "platform/text.h"

namespace sonalto::shell {

namespace {

bool is_root(std::string_view path) {
  return path.find_first_not_of('/') == std::string_view::npos;
}

bool on_cloud_web_host(const url::Url& url) {
  return url.has_host() && regional_host(url.host).has_value();
}

}  // namespace

std::optional<std::string_view> regional_host(std::string_view text) {
  const std::string host = text::comparable_host(text);
  if (host == service::k_cloud_domain || host == service::k_cloud_web_host) {
    return service::k_cloud_web_host;
  }
  if (host == service::k_china_cloud_domain || host == service::k_china_cloud_web_host) {
    return service::k_china_cloud_web_host;
  }
  return std::nullopt;
}

bool is_sign_in_host(const url::Url& url) {
  if (!url.has_host()) return false;
  const std::string host = text::comparable_host(url.host);
  return std::ranges::find(service::k_sign_in_hosts, host) != service::k_sign_in_hosts.end();
}

bool returns_to_app_root(const url::Url& navigation, const url::Url& home) {
  return on_cloud_web_host(home) && !is_root(home.path) && on_cloud_web_host(navigation) &&
         is_root(navigation.path);
}

std::optional<std::string_view> china_host_from_cookies(
    const std::vector<cookies::StoredCookie>& stored) {
  for (const cookies::StoredCookie& cookie : stored) {
    const std::string domain = text::comparable_host(cookie.domain);
    const bool china = text::host_at_or_below(domain, service::k_china_cloud_domain) ||
                       text::host_at_or_below(domain, service::k_china_company_domain);
    if (china && cookies::is_auth_cookie_name(cookie.name)) return service::k_china_cloud_web_host;
  }
  return std::nullopt;
}

}  // namespace sonalto::shell
