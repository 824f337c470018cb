#include "shell/links.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

TEST(Links, SendsNewTabLinksOfWebMailAndPhoneToTheDefaultHandler) {
  using Link = platform::LinkActivation;
  auto link = [](std::string url, bool new_window, int button = 1) {
    Link each;
    each.url = std::move(url);
    each.new_window = new_window;
    each.button = button;
    return each;
  };
  auto with = [](Link each, auto change) {
    change(each);
    return each;
  };
  const std::pair<Link, bool> cases[] = {
      {link("https://elsewhere.example/", true), true},
      {link("http://elsewhere.example/", true), true},
      {link("mailto:someone@example.com", true), true},
      {link("tel:+441234", true), true},
      {link("https://elsewhere.example/", false), false},  // an ordinary click stays in the page
      {with(link("https://elsewhere.example/", false), [](Link& l) { l.ctrl = true; }), true},
      {with(link("https://elsewhere.example/", false), [](Link& l) { l.shift = true; }), true},
      {with(link("https://elsewhere.example/", true), [](Link& l) { l.alt = true; }), false},
      {with(link("https://elsewhere.example/", true), [](Link& l) { l.meta = true; }), false},
      {link("https://elsewhere.example/", true, 2), false},
      {link("javascript:alert(1)", true), false},
      {link("file:///etc/passwd", true), false},
      {link("sonalto://app/index.html", true), false},
      {link("not a url", true), false},
  };
  for (const auto& [each, expected] : cases) {
    EXPECT_EQ(opens_in_default_handler(each), expected) << each.url;
  }
}

}  // namespace
}  // namespace sonalto::shell
