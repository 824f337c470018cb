// Who Sonalto is and which service it hosts. Point Sonalto at another service by changing the
// values in this one file.
#pragma once

#include <array>
#include <string_view>

namespace sonalto::service {

inline constexpr std::string_view k_display_name = "Sonalto";
inline constexpr std::string_view k_package_name = "sonalto";
inline constexpr std::string_view k_identifier = "app.sonalto.Sonalto";
inline constexpr std::string_view k_version = "2.0.6";

// The music player's own page: a bare HTTPS origin.
inline constexpr std::string_view k_start_url = "https://music.orchard.com";

inline constexpr std::string_view k_cloud_domain = "orchardcloud.com";
inline constexpr std::string_view k_company_domain = "orchard.com";
inline constexpr std::string_view k_china_cloud_domain = "orchardcloud.com.cn";
inline constexpr std::string_view k_china_company_domain = "orchard.com.cn";

inline constexpr std::string_view k_cloud_web_host = "www.orchardcloud.com";
inline constexpr std::string_view k_china_cloud_web_host = "www.orchardcloud.com.cn";

inline constexpr std::array<std::string_view, 6> k_sign_in_hosts = {
    "idm.orchard.com",    "signin.orchard.com",    "account.orchard.com",
    "idm.orchard.com.cn", "signin.orchard.com.cn", "account.orchard.com.cn",
};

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
