// Which regional cloud web host a name belongs to, and the host rules of sign-in.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/url.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::shell {

// The international or the China cloud web host for that host or its bare cloud domain; none for
// any other name, including other hosts below the cloud domains.
std::optional<std::string_view> regional_host(std::string_view text);

// Exact match only: hosts below a sign-in host are not sign-in hosts.
bool is_sign_in_host(const url::Url& url);

// True for a navigation to the root of a cloud web host while home is a page below such a root:
// where the service lands after a sign-in, when the user came from somewhere else.
bool returns_to_app_root(const url::Url& navigation, const url::Url& home);

// The China cloud web host when the stored set signs in to a China-region domain.
std::optional<std::string_view> china_host_from_cookies(
    const std::vector<cookies::StoredCookie>& stored);

}  // namespace sonalto::shell
