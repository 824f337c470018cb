#include "shell/service_pages.h"

#include "platform/url.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::shell {

std::optional<std::string> outside_page_host(std::string_view url, service::Regions regions) {
  auto page = url::parse(url);
  if (!page || !page->has_host() || (page->scheme != "https" && page->scheme != "http")) {
    return std::nullopt;
  }
  if (cookies::is_cookie_domain(page->host, regions)) return std::nullopt;
  return page->host;
}

}  // namespace sonalto::shell
