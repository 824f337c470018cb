/*
 * The tests check which text the title bar shows for a page, the app's name or the host of an
 * outside site, and the script that hands this text to the page.
 */
#include "shell/bar_title.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

TEST(BarTitle, AnOutsideHostStandsElseTheName) {
  struct Case {
    std::string_view page, text;
    bool outside;
  };
  // The app's own pages count as inside, just like the music site.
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
  // Quotes, backslashes and line breaks are escaped so the text cannot end the literal early. The
  // values are stored first, and the setter is called only if the page has defined it.
  EXPECT_EQ(bar_title_script({"a\"b\\c</script>\n", true}),
            "window.__sonaltoBarTitle = \"a\\\"b\\\\c</script>\\n\"; "
            "window.__sonaltoBarOutside = true; if (window.__sonaltoSetBarTitle) "
            "window.__sonaltoSetBarTitle();");
}

}  // namespace
}  // namespace sonalto::shell
