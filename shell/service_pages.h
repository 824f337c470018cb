// Whether the page the window shows is one of the service's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/service.h"

namespace sonalto::shell {

// The host of a web page (http or https) outside the service's domains; none for the service's
// own pages, the program's own pages and anything without a host.
std::optional<std::string> outside_page_host(std::string_view url,
                                             service::Regions regions = service::k_regions);

}  // namespace sonalto::shell
