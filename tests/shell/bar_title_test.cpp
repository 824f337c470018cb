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

TEST(BarTitle, AnOutsideHostThenWhatPlaysThenTheName) {
  struct Case {
    std::string_view playing, page, title;
  };
  const Case cases[] = {
      {"", "https://music.orchard.com/", "Sonalto"},
      {"One \u2013 Band", "https://music.orchard.com/", "One \u2013 Band"},
      {"One \u2013 Band", "https://elsewhere.example/", "elsewhere.example"},
      {"", "sonalto://app/error.html", "Sonalto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bar_title({"Sonalto", c.playing, c.page}), c.title) << c.page;
  }
}

TEST(BarTitle, TheScriptCarriesAnyTextAsAStringLiteral) {
  EXPECT_EQ(bar_title_script("a\"b\\c</script>\n"),
            "window.__sonaltoBarTitle = \"a\\\"b\\\\c</script>\\n\"; if "
            "(window.__sonaltoSetBarTitle) "
            "window.__sonaltoSetBarTitle(window.__sonaltoBarTitle);");
}

}  // namespace
}  // namespace sonalto::shell
