#include "shell/bar_title.h"

#include <gtest/gtest.h>

#include "shell/service_pages.h"

namespace sonalto::shell {
namespace {

TEST(OutsidePageHost, OnlyWebPagesOffTheServicesDomains) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://music.orchard.com/", std::nullopt},
      {"https://www.orchardcloud.com/album/1", std::nullopt},
      {"https://idm.orchard.com.cn/signin", std::nullopt},
      {"https://MUSIC.Orchard.com/", std::nullopt},
      {"sonalto://app/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
      {"https://elsewhere.example/x", "elsewhere.example"},
      {"http://news.example:8080/", "news.example"},
      {"https://orchard.com.evil.example/", "orchard.com.evil.example"},
      {"https://notorchard.com/", "notorchard.com"},
  };
  for (const auto& [url, host] : cases) {
    EXPECT_EQ(outside_page_host(url), host) << url;
  }
}

TEST(BarTitle, AnOutsideHostStandsElseTheName) {
  struct Case {
    std::string_view page, text;
    bool outside;
  };
  const Case cases[] = {
      {"https://music.orchard.com/", "Sonalto", false},
      {"https://elsewhere.example/", "elsewhere.example", true},
      {"sonalto://app/error.html", "Sonalto", false},
  };
  for (const auto& c : cases) {
    auto title = bar_title("Sonalto", c.page);
    EXPECT_EQ(title.text, c.text) << c.page;
    EXPECT_EQ(title.outside, c.outside) << c.page;
  }
}

TEST(BarTitle, TheScriptCarriesAnyTextAsAStringLiteral) {
  EXPECT_EQ(bar_title_script({"a\"b\\c</script>\n", true}),
            "window.__sonaltoBarTitle = \"a\\\"b\\\\c</script>\\n\"; "
            "window.__sonaltoBarOutside = true; if (window.__sonaltoSetBarTitle) "
            "window.__sonaltoSetBarTitle();");
}

}  // namespace
}  // namespace sonalto::shell
