// The regional cloud host the user last used: where the next start goes, and where the home
// page follows the user while they browse.
#pragma once

#include <string_view>
#include <vector>

#include "app/settings_store.h"
#include "platform/url.h"
#include "shell/cookies/cookie_store.h"

namespace sonalto::shell {

inline constexpr std::string_view k_host_preference_key = "nimbusHost";

// The start page as configured; one that does not parse falls back to the cloud web host.
url::Url configured_start_url(std::string_view start_url);

// The configured start page with the preferred regional host: the region the stored sign-in
// belongs to when it is not the default one, else the host stored in the settings.
url::Url choose_start_url(app::SettingsStore& settings,
                          const std::vector<cookies::StoredCookie>& stored,
                          std::string_view start_url);

// Moves `home` to the regional host of `host`, if it has one, and remembers it.
void region_host_update(app::SettingsStore& settings, url::Url& home, std::string_view host);
void save_host_preference(app::SettingsStore& settings, std::string_view host);
void clear_host_preference(app::SettingsStore& settings);

}  // namespace sonalto::shell
