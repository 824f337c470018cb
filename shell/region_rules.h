// Which regional cloud web host a name belongs to, and the host rules of sign-in, over the
// service's table of regions (a test may hand another).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/service.h"
#include "platform/url.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::shell {

// The regional cloud web host for that host or its bare cloud domain; none for
// any other name, including other hosts below the cloud domains.
std::optional<std::string_view> regional_host(std::string_view text,
                                              service::Regions regions = service::k_regions);

// Exact match only: hosts below a sign-in host are not sign-in hosts.
bool is_sign_in_host(const url::Url& url, service::Regions regions = service::k_regions);

// True for a navigation to the root of a cloud web host while home is a page below such a root:
// where the service lands after a sign-in, when the user came from somewhere else.
bool returns_to_app_root(const url::Url& navigation, const url::Url& home,
                         service::Regions regions = service::k_regions);

// The web host of the first region after the default one that the stored set signs in to.
std::optional<std::string_view> region_host_from_cookies(
    const std::vector<cookies::StoredCookie>& stored,
    service::Regions regions = service::k_regions);

// The default region's web host: where a start goes when nothing says otherwise.
std::string_view default_region_host(service::Regions regions = service::k_regions);

}  // namespace sonalto::shell
