// The regional cloud host the user last used: where the next start goes, and where the home
// page follows the user while they browse.
#pragma once

#include <optional>
#include <string_view>

#include "platform/app.h"
#include "platform/url.h"
#include "shell/home_url.h"

namespace sonalto::shell {

inline constexpr std::string_view k_host_preference_key = "nimbusHost";

// The start page as configured; one that does not parse falls back to the cloud web host.
url::Url configured_start_url(std::string_view start_url);
struct ConfiguredStartUrl {
  url::Url url;
};

// The configured start page with the preferred regional host.
url::Url choose_start_url(const App& app, std::string_view start_url);

std::optional<std::string_view> china_host_from_stored_cookies(const App& app);

void region_host_update(const App& app, HomeUrl& home, std::string_view host);
void save_host_preference(const App& app, std::string_view host);
void clear_host_preference(const App& app);

}  // namespace sonalto::shell
