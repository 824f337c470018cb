/*
 * Checks the rules that tie a host, a pair of URLs or a list of stored cookies to a region of the
 * service. Tables of inputs and expected results drive the first tests, and each row sets a trace
 * so that a failure names the row it came from. The rules that work on a URL get it through
 * parsed(), while regional_host takes the bare host text. The last test passes a region table of
 * three rows to the same rules, and calls several of them again without it to show that the
 * service's own table does not know the added region.
 */
#include "shell/region_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace sonalto::shell {
namespace {

constexpr std::string_view k_international = "www.orchardcloud.com";
constexpr std::string_view k_china = "www.orchardcloud.com.cn";

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. A text that does
// not parse is recorded as a failure, and the test goes on with an empty Url instead of reading a
// result that holds none.
url::Url parsed(std::string_view text) {
  auto result = url::parse(text);
  EXPECT_TRUE(result.has_value()) << text;
  return result.value_or(url::Url{});
}

// Leading dots and letter case are ignored, and what remains must equal a region's www host or its
// bare cloud domain as a whole. So "..orchardcloud.com" matches, while a further label in front, a
// trailing dot or a leading space gives no region. "..." has nothing left once its dots are
// dropped.
TEST(RegionHost, MapsCloudHostsAndBareCloudDomainsOnly) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"www.orchardcloud.com", k_international},
      {"orchardcloud.com", k_international},
      {"WWW.OrchardCloud.COM", k_international},
      {"..orchardcloud.com", k_international},
      {"www.orchardcloud.com.cn", k_china},
      {"orchardcloud.com.cn", k_china},
      {".WWW.orchardcloud.com.CN", k_china},
      {"mail.orchardcloud.com", std::nullopt},
      {"mail.orchardcloud.com.cn", std::nullopt},
      {"a.www.orchardcloud.com", std::nullopt},
      {"xwww.orchardcloud.com", std::nullopt},
      {"www.orchardcloud.com.", std::nullopt},
      {" www.orchardcloud.com", std::nullopt},
      {"orchard.com", std::nullopt},
      {"music.orchard.com", std::nullopt},
      {"www.orchard.com.cn", std::nullopt},
      {"...", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(regional_host(text), expected);
  }
}

// The decision rests on the host alone: a port, a path, a query or the custom scheme changes
// nothing. Leading dots and case are ignored as in regional_host, but neither a subdomain nor a
// longer suffix counts. "mailto:idm.orchard.com" is false because the name there is a path and the
// URL has no host.
TEST(SignInHost, ExactHostsAfterDotsAndCase) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://idm.orchard.com/sign-in", true},
      {"https://signin.orchard.com/", true},
      {"https://account.orchard.com/?a=1", true},
      {"https://idm.orchard.com.cn/", true},
      {"https://signin.orchard.com.cn/x", true},
      {"https://account.orchard.com.cn/", true},
      {"https://ACCOUNT.Orchard.com:8443/", true},
      {"https://..idm.orchard.com/", true},
      {"custom://..SignIn.ORCHARD.com/", true},
      {"https://x.idm.orchard.com/", false},
      {"https://idm.orchard.com.evil/", false},
      {"https://idm.orchard.co/", false},
      {"https://orchard.com/", false},
      {"https://www.orchardcloud.com/", false},
      {"https://idm-orchard.com/", false},
      {"about:blank", false},
      {"mailto:idm.orchard.com", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(is_sign_in_host(parsed(text)), expected);
  }
}

TEST(RegionAppRoot, ReturnsOnlyFromACloudRootToADeeperCloudHome) {
  // The order of the two URLs matters. The first row is true from "/notes" to "/", but with the
  // two swapped the navigation would no longer go to a root and the answer would be false. The two
  // may belong to different regions, as in the fourth row. A path that is empty or made only of
  // slashes counts as a root, the query and fragment are left out of it, and "%2F" is not decoded
  // into a slash.
  const struct {
    std::string_view navigation;
    std::string_view home;
    bool expected;
  } cases[] = {
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com/notes", true},
      {"https://www.orchardcloud.com", "https://www.orchardcloud.com/notes/", true},
      {"https://www.orchardcloud.com.cn///", "https://www.orchardcloud.com/notes", true},
      {"https://orchardcloud.com/", "https://www.orchardcloud.com.cn/a/b", true},
      {"https://www.orchardcloud.com/?after=signin#top", "https://www.orchardcloud.com/x", true},
      // The home is not on a cloud web host.
      {"https://www.orchardcloud.com/", "https://mail.orchardcloud.com/inbox", false},
      {"https://www.orchardcloud.com/", "https://idm.orchard.com/notes", false},
      {"https://www.orchardcloud.com/", "about:blank", false},
      // The home is the root itself.
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com/", false},
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com", false},
      {"https://www.orchardcloud.com/", "https://www.orchardcloud.com.cn///?x=1", false},
      // The navigation is not on a cloud web host.
      {"https://idm.orchard.com/", "https://www.orchardcloud.com/notes", false},
      {"https://mail.orchardcloud.com/", "https://www.orchardcloud.com/notes", false},
      {"about:blank", "https://www.orchardcloud.com/notes", false},
      // The navigation does not go to a root.
      {"https://www.orchardcloud.com/notes", "https://www.orchardcloud.com/notes", false},
      {"https://www.orchardcloud.com/x/", "https://www.orchardcloud.com/notes", false},
      {"https://www.orchardcloud.com/%2F", "https://www.orchardcloud.com/notes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.navigation) + " from " + std::string(c.home));
    EXPECT_EQ(returns_to_app_root(parsed(c.navigation), parsed(c.home)), c.expected);
  }
}

// A home on the music host is not on a cloud web host, so the rule fails before the navigation
// matters. Both homes are paired with every navigation, which makes eight pairs, including the
// player's own root.
TEST(RegionAppRoot, NeverFromTheMusicPlayer) {
  for (std::string_view home : {"https://music.orchard.com", "https://music.orchard.com/library"}) {
    for (std::string_view navigation :
         {"https://www.orchardcloud.com/", "https://www.orchardcloud.com.cn/",
          "https://orchardcloud.com/", "https://music.orchard.com/"}) {
      SCOPED_TRACE(std::string(navigation) + " from " + std::string(home));
      EXPECT_FALSE(returns_to_app_root(parsed(navigation), parsed(home)));
    }
  }
}

// Only the name and domain vary between rows. The other fields hold the same values in each
// cookie, so a different result can come only from those two or from the place in the list.
cookies::StoredCookie cookie(std::string name, std::string domain) {
  cookies::StoredCookie c;
  c.name = std::move(name);
  c.value = "v";
  c.domain = std::move(domain);
  c.path = "/";
  c.same_site = "lax";
  return c;
}

// Two things must hold for the same cookie: its name is one of the auth names, and its domain is a
// China domain or lies below one at a dot. "idm.orchard.com.cn" passes, "notorchard.com.cn" does
// not. One such cookie anywhere is enough: in the "later in the list" row the first fails on its
// name, the second on its domain, and the third decides. Auth cookies of international domains
// give no host at all, not the international one.
TEST(RegionFromCookies, AnAuthCookieOfAChinaDomainChoosesTheChinaHost) {
  const std::string token = "X-ORCHARD-WEBAUTH-TOKEN";
  const std::string session = "x-orchard-ds-web-session-token";
  const struct {
    std::string what;
    std::vector<cookies::StoredCookie> stored;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"nothing stored", {}, std::nullopt},
      {"company domain", {cookie(token, ".orchard.com.cn")}, k_china},
      {"cloud domain, any case, several dots", {cookie(session, "..OrchardCloud.COM.cn")}, k_china},
      {"bare cloud domain", {cookie(token, "orchardcloud.com.cn")}, k_china},
      {"host below the company domain", {cookie(session, "idm.orchard.com.cn")}, k_china},
      {"later in the list",
       {cookie("dslang", ".orchard.com.cn"), cookie(token, ".orchard.com"),
        cookie(token, "www.orchardcloud.com.cn")},
       k_china},
      {"not an auth cookie", {cookie("dslang", ".orchard.com.cn")}, std::nullopt},
      {"international domains",
       {cookie(token, ".orchard.com"), cookie(session, ".orchardcloud.com")},
       std::nullopt},
      {"no dot boundary", {cookie(token, "notorchard.com.cn")}, std::nullopt},
      {"China domain inside another", {cookie(token, "orchard.com.cn.example.com")}, std::nullopt},
      {"empty domain", {cookie(token, "")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(region_host_from_cookies(c.stored), c.expected);
  }
}

// A third region is one row more in the table: every rule picks it up.
TEST(RegionTable, AThirdRowIsARegionForEveryRule) {
  // The first two rows are copied from the service's table, so the known regions must keep their
  // answers beside the new one. The new row lists two sign-in hosts, which is why the account host
  // is refused below.
  const std::array<service::Region, 3> regions = {{
      service::k_regions[0],
      service::k_regions[1],
      {"www.orchardcloud.eu",
       "orchardcloud.eu",
       "orchard.eu",
       {"idm.orchard.eu", "signin.orchard.eu"}},
  }};
  constexpr std::string_view k_europe = "www.orchardcloud.eu";
  EXPECT_EQ(regional_host("orchardcloud.eu", regions), k_europe);
  EXPECT_EQ(regional_host("WWW.orchardcloud.EU", regions), k_europe);
  EXPECT_EQ(regional_host("mail.orchardcloud.eu", regions), std::nullopt);
  EXPECT_EQ(regional_host("orchardcloud.eu"), std::nullopt);  // not in the service's table
  EXPECT_EQ(regional_host("www.orchardcloud.com.cn", regions), k_china);

  EXPECT_TRUE(is_sign_in_host(parsed("https://signin.orchard.eu/x"), regions));
  EXPECT_FALSE(is_sign_in_host(parsed("https://account.orchard.eu/x"), regions));  // no such row
  EXPECT_FALSE(is_sign_in_host(parsed("https://signin.orchard.eu/x")));

  // Both the cloud domain itself and a host below the company domain are accepted, but only when
  // the table with the new row is passed.
  EXPECT_TRUE(cookies::is_cookie_domain("music.orchard.eu", regions));
  EXPECT_TRUE(cookies::is_cookie_domain("orchardcloud.eu", regions));
  EXPECT_FALSE(cookies::is_cookie_domain("music.orchard.eu"));
  // The leading dot is added only for a domain the table knows. Any rule that loses the table on
  // the way would return the text unchanged, as the next check does.
  EXPECT_EQ(cookies::normalize_cookie_domain("orchard.eu", regions), ".orchard.eu");
  EXPECT_EQ(cookies::normalize_cookie_domain("orchard.eu"), "orchard.eu");

  EXPECT_TRUE(returns_to_app_root(parsed("https://www.orchardcloud.eu/"),
                                  parsed("https://www.orchardcloud.eu/notes"), regions));

  const std::string token = "X-ORCHARD-WEBAUTH-TOKEN";
  // The same cookie is tried with both tables: the added row alone turns it from no answer into
  // the new region's host.
  EXPECT_EQ(region_host_from_cookies({cookie(token, ".orchard.eu")}, regions), k_europe);
  EXPECT_EQ(region_host_from_cookies({cookie(token, ".orchard.eu")}), std::nullopt);
  // The default region is never chosen by a stored sign-in: it is where a start goes anyway.
  EXPECT_EQ(region_host_from_cookies({cookie(token, ".orchard.com")}, regions), std::nullopt);
  // Adding a region at the end must not move the default.
  EXPECT_EQ(default_region_host(regions), k_international);
}

}  // namespace
}  // namespace sonalto::shell
