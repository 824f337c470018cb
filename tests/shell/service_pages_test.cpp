// Whose page an address is: the one rule behind the media controls' and the title bar's.
#include "shell/service_pages.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

using Kind = PageOwner::Kind;

struct Case {
  std::string_view url;
  Kind kind;
  std::string_view host = {};  // an outside page's
};

// Each case is read both ways the program reads the rule.
void expect_owner(const Case& c, service::Regions regions = service::k_regions) {
  const PageOwner owner = page_owner(c.url, "sonalto", regions);
  EXPECT_EQ(owner.kind, c.kind) << c.url;
  EXPECT_EQ(owner.host, c.host) << c.url;
  EXPECT_EQ(is_service_page(c.url, "sonalto", regions), c.kind == Kind::service) << c.url;
  EXPECT_EQ(outside_page_host(c.url, "sonalto", regions),
            c.kind == Kind::outside ? std::optional<std::string>(c.host) : std::nullopt)
      << c.url;
}

TEST(PageOwner, TheServicesHttpsPagesAndTheProgramsOwnAreTheServicesWebPagesElsewhereOutside) {
  const Case cases[] = {
      {"https://music.orchard.com/", Kind::service},
      {"https://www.orchardcloud.com/album/1", Kind::service},
      {"https://www.orchardcloud.com.cn/notes", Kind::service},
      {"https://idm.orchard.com/signin", Kind::service},
      {"https://idm.orchard.com.cn/signin", Kind::service},
      {"https://deep.sub.orchardcloud.com/", Kind::service},
      {"https://MUSIC.Orchard.com/", Kind::service},
      {"https://orchard.com/", Kind::service},
      // The loading page and the error page.
      {"sonalto://app/index.html", Kind::service},
      {"sonalto://app/error.html", Kind::service},
      // Plain http on the service's hosts: not the service's, and no other site's either.
      {"http://music.orchard.com/", Kind::neither},
      {"about:blank", Kind::neither},
      {"", Kind::neither},
      {"not a url", Kind::neither},
      {"file:///home/user/page.html", Kind::neither},
      {"ftp://elsewhere.example/", Kind::neither},
      {"https://elsewhere.example/x", Kind::outside, "elsewhere.example"},
      {"http://news.example:8080/", Kind::outside, "news.example"},
      {"https://orchard.com.evil.example/", Kind::outside, "orchard.com.evil.example"},
      {"https://orchard.com.elsewhere.example/", Kind::outside, "orchard.com.elsewhere.example"},
      {"https://notorchard.com/", Kind::outside, "notorchard.com"},
  };
  for (const auto& c : cases)
    expect_owner(c);
}

TEST(PageOwner, TheRegionsTableDecidesWhichHostsAreTheServices) {
  const service::Region regions[] = {
      {"www.example.org", "example.org", "example.net", {"login.example.net"}}};
  const Case cases[] = {
      {"https://www.example.org/", Kind::service},
      {"https://login.example.net/", Kind::service},
      {"sonalto://app/index.html", Kind::service},
      {"https://music.orchard.com/", Kind::outside, "music.orchard.com"},
  };
  for (const auto& c : cases)
    expect_owner(c, regions);
}

}  // namespace
}  // namespace sonalto::shell
