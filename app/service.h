// Who Sonalto is and which service it hosts. Point Sonalto at another service by changing the
// values in this one file.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace sonalto::service {

inline constexpr std::string_view k_display_name = "Sonalto";
inline constexpr std::string_view k_package_name = "sonalto";
inline constexpr std::string_view k_identifier = "app.sonalto.Sonalto";
inline constexpr std::string_view k_version = "2.0.6";

// The music player's own page: a bare HTTPS origin.
inline constexpr std::string_view k_start_url = "https://music.orchard.com";

// One of the service's regional clouds: the web host its player runs on, the domain of that
// cloud, the company domain its sign-in lives on, and the sign-in hosts (unused places empty).
struct Region {
  std::string_view cloud_web_host;
  std::string_view cloud_domain;
  std::string_view company_domain;
  std::array<std::string_view, 4> sign_in_hosts;
};

// The first region is where a start goes when nothing says otherwise; a stored sign-in in any
// other region takes the next start to that region. Every host, cookie domain and region rule
// of the program comes from this table: a region more is a row more.
inline constexpr std::array<Region, 2> k_regions = {{
    {"www.orchardcloud.com",
     "orchardcloud.com",
     "orchard.com",
     {"idm.orchard.com", "signin.orchard.com", "account.orchard.com"}},
    {"www.orchardcloud.com.cn",
     "orchardcloud.com.cn",
     "orchard.com.cn",
     {"idm.orchard.com.cn", "signin.orchard.com.cn", "account.orchard.com.cn"}},
}};
using Regions = std::span<const Region>;

inline constexpr std::array<std::string_view, 2> k_auth_cookie_names = {
    "X-ORCHARD-WEBAUTH-TOKEN",
    "X-ORCHARD-DS-WEB-SESSION-TOKEN",
};

inline constexpr std::string_view k_release_manifest_url =
    "https://updates.sonalto.app/desktop/latest.json";

// Release packages must be signed with the secret half of this minisign key (base64 of the
// public key file). How to sign a release: README.md, "Releasing".
inline constexpr std::string_view k_release_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTZGRjQ1QUEzM0I5NzIzClJXUWpsenVqV3ZS"
    "dkNwekZ4NUFUVGNLL01hbGp1ZGxhNnlTVE5jRndkZ2xFakREVTdZUUpSNWJoCg==";

// The service sees a desktop Safari, the browser its web player is built for.
inline constexpr std::string_view k_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

}  // namespace sonalto::service
