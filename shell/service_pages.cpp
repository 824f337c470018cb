/*
 * Parses the address once and decides in order, own scheme, web scheme with a host, service
 * domain, then https, so that a service host over plain http ends as neither and not as outside.
 */
#include "shell/service_pages.h"

#include "platform/url.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::shell {

PageOwner page_owner(std::string_view url, std::string_view own_scheme, service::Regions regions) {
  auto page = url::parse(url);
  if (!page) return {};
  if (page->scheme == own_scheme) return {PageOwner::Kind::service, {}};
  if (!page->has_host() || (page->scheme != "https" && page->scheme != "http")) return {};
  if (!cookies::is_cookie_domain(page->host, regions)) {
    return {PageOwner::Kind::outside, page->host};
  }
  if (page->scheme == "https") return {PageOwner::Kind::service, {}};
  return {};
}

}  // namespace sonalto::shell
