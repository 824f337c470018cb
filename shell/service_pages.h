// Whether the page the window shows is one of the service's own: the one rule for the desktop's
// media controls, the region and the title bar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/service.h"

namespace sonalto::shell {

struct PageOwner {
  enum class Kind {
    // The program's own pages (its asset scheme, the loading page among them) and the
    // service's HTTPS pages, on any of its regions' domains and their subdomains.
    service,
    // A web page (http or https) of another site.
    outside,
    // Neither: about:blank, an address without a host or of another scheme, and the service's
    // hosts over plain http, which anyone on the way could have written.
    neither,
  } kind = Kind::neither;
  // The page's host, for an outside page.
  std::string host;
};

PageOwner page_owner(std::string_view url, std::string_view own_scheme,
                     service::Regions regions = service::k_regions);

// Only the service's own pages reach the desktop's media controls, and the region follows only
// them.
inline bool is_service_page(std::string_view url, std::string_view own_scheme,
                            service::Regions regions = service::k_regions) {
  return page_owner(url, own_scheme, regions).kind == PageOwner::Kind::service;
}

// The host of an outside page, which the title bar names; none for any other.
inline std::optional<std::string> outside_page_host(std::string_view url,
                                                    std::string_view own_scheme,
                                                    service::Regions regions = service::k_regions) {
  auto owner = page_owner(url, own_scheme, regions);
  if (owner.kind != PageOwner::Kind::outside) return std::nullopt;
  return owner.host;
}

}  // namespace sonalto::shell
