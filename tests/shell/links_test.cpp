#include "shell/links.h"

#include <gtest/gtest.h>

#include "platform/url.h"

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
    auto target = default_handler_target(each);
    EXPECT_EQ(target.has_value(), expected) << each.url;
    // What goes to the desktop is the address as parsed, not the page's text.
    if (target) {
      EXPECT_EQ(*target, url::parse(each.url)->serialize());
    }
  }
  EXPECT_EQ(default_handler_target(link("HTTPS://Elsewhere.Example", true)),
            "https://elsewhere.example/");
}

}  // namespace
}  // namespace sonalto::shell
