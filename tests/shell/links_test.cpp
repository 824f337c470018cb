#include "shell/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url.h"

namespace sonalto::shell {
namespace {

using Kind = LinkDecision::Kind;
using Link = platform::LinkActivation;

// How the link was activated: a plain click of the user's in the top frame, and variations.
enum class How {
  click,
  script,       // no user gesture
  in_subframe,  // not the top frame
  new_window,   // target "_blank"
  ctrl,
  shift,
  middle,
  alt,
  meta,
};

Link activated(std::string url, How how) {
  Link link;
  link.url = std::move(url);
  link.user_gesture = how != How::script;
  link.top_frame = how != How::in_subframe;
  link.new_window = how == How::new_window;
  link.button = how == How::middle ? 2 : 1;
  link.ctrl = how == How::ctrl;
  link.shift = how == How::shift;
  link.alt = how == How::alt;
  link.meta = how == How::meta;
  if (how == How::new_window) link.top_frame = false;  // what the webview reports for one
  return link;
}

const char* name_of(How how) {
  constexpr const char* k_names[] = {"click", "script", "subframe", "new window", "ctrl",
                                     "shift", "middle", "alt",      "meta"};
  return k_names[static_cast<int>(how)];
}

TEST(Links, EachSchemeGoesWhereItsWayOfActivationAllows) {
  constexpr auto S = Kind::stay, O = Kind::open, D = Kind::drop;
  const std::vector<How> ways = {How::click,      How::script, How::in_subframe,
                                 How::new_window, How::ctrl,   How::shift,
                                 How::middle,     How::alt,    How::meta};
  struct Case {
    std::string url;
    std::vector<Kind> expected;  // one per way, in the order of `ways`
  };
  const Case cases[] = {
      // Web links stay in the page unless meant for a new tab; then the browser opens them.
      {"https://elsewhere.example/", {S, S, S, O, O, O, O, S, S}},
      {"http://elsewhere.example/", {S, S, S, O, O, O, O, S, S}},
      // Only the user's own plain click in the top frame writes a mail.
      {"mailto:someone@example.com", {O, D, D, D, D, D, D, D, D}},
      {"mailto:someone@example.com?subject=Hi&body=Hello", {O, D, D, D, D, D, D, D, D}},
      // Never a file chosen by the page, however the name is spelt.
      {"mailto:someone@example.com?attach=/etc/passwd", {D, D, D, D, D, D, D, D, D}},
      {"mailto:?subject=x&Attachment=%2Fetc%2Fpasswd", {D, D, D, D, D, D, D, D, D}},
      {"mailto:x@example.com?%61ttach=/etc/passwd", {D, D, D, D, D, D, D, D, D}},
      {"mailto:x@example.com?body=see%20attached", {O, D, D, D, D, D, D, D, D}},
      {"mailto:someone@example.com?body=" + std::string(100'000, 'a'), {D, D, D, D, D, D, D, D, D}},
      // The desktop never dials.
      {"tel:+441234", {D, D, D, D, D, D, D, D, D}},
      // Other schemes are the page's business, except in a new tab: never in place of the
      // player.
      {"ftp://files.example/a", {S, S, S, D, D, D, D, S, S}},
      {"file:///etc/passwd", {S, S, S, D, D, D, D, S, S}},
      {"sonalto://app/index.html", {S, S, S, D, D, D, D, S, S}},
      {"not a url", {S, S, S, D, D, D, D, S, S}},
  };
  for (const auto& [url, expected] : cases) {
    ASSERT_EQ(expected.size(), ways.size()) << url;
    for (std::size_t i = 0; i < ways.size(); ++i) {
      SCOPED_TRACE(url.substr(0, 80) + " by " + name_of(ways[i]));
      auto decision = decide_link(activated(url, ways[i]));
      EXPECT_EQ(decision.kind, expected[i]);
      // What goes to the desktop is the address as parsed, not the page's text.
      if (decision.kind == Kind::open) {
        EXPECT_EQ(decision.target, url::parse(url)->serialize());
      } else {
        EXPECT_EQ(decision.target, "");
      }
    }
  }
  auto opened = decide_link(activated("HTTPS://Elsewhere.Example", How::new_window));
  EXPECT_EQ(opened.target, "https://elsewhere.example/");
}

TEST(Links, AMailAddressIsBoundedInLength) {
  const std::string head = "mailto:someone@example.com?body=";
  auto at_length = [&](std::size_t bytes) {
    return activated(head + std::string(bytes - head.size(), 'a'), How::click);
  };
  EXPECT_EQ(decide_link(at_length(k_max_mailto_bytes)).kind, Kind::open);
  EXPECT_EQ(decide_link(at_length(k_max_mailto_bytes + 1)).kind, Kind::drop);
}

TEST(Links, OnlyWebAddressesGoToTheBrowserUnasked) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://elsewhere.example/page", "https://elsewhere.example/page"},
      {"HTTP://Elsewhere.Example", "http://elsewhere.example/"},
      {"mailto:someone@example.com", std::nullopt},
      {"tel:+441234", std::nullopt},
      {"ftp://files.example/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(browser_target(url), expected) << url;
  }
}

TEST(HandOffPace, OnePerPressOrKeyAndAFewSpacedOutWithoutOne) {
  using namespace std::chrono_literals;
  // 'i': the user pressed; 'h': the page hands an address over.
  struct Step {
    char what;
    std::chrono::milliseconds at;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string admitted;  // '1' or '0' per hand-off
  } cases[] = {
      {"a burst after one click", {{'i', 0s}, {'h', 1ms}, {'h', 2ms}, {'h', 3ms}}, "100"},
      {"a click each", {{'i', 0s}, {'h', 1s}, {'i', 2s}, {'h', 3s}}, "11"},
      {"without a click, spaced out", {{'h', 0s}, {'h', 10s}, {'h', 20s}, {'h', 30s}}, "1110"},
      {"without a click, too close", {{'h', 0s}, {'h', 9s}}, "10"},
      {"a click makes up for none", {{'h', 0s}, {'h', 1s}, {'i', 2s}, {'h', 2s}}, "101"},
      {"spares come back after a minute",
       {{'h', 0s}, {'h', 10s}, {'h', 20s}, {'h', 59s}, {'h', 60s}},
       "11101"},
  };
  for (const auto& c : cases) {
    HandOffPace pace;
    std::string admitted;
    for (const auto& step : c.steps) {
      auto now = std::chrono::steady_clock::time_point{} + 1h + step.at;
      if (step.what == 'i') {
        pace.on_user_input();
      } else {
        admitted += pace.admit(now) ? '1' : '0';
      }
    }
    EXPECT_EQ(admitted, c.admitted) << c.what;
  }
}

}  // namespace
TEST(MailtoPairing, AClickAndTheEnginesLinkPairOnceInEitherOrderWithinTheWindow) {
  using namespace std::chrono_literals;
  // 'c': the top frame's script saw a click on the address; 'l': the engine asks to open it.
  struct Step {
    char what;
    std::string_view address;
    std::chrono::milliseconds at;
  };
  constexpr std::string_view mail = "mailto:someone@example.com";
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string opened;  // '1' or '0' per step
  } cases[] = {
      {"click, then link", {{'c', mail, 0s}, {'l', mail, 10ms}}, "01"},
      {"link, then click", {{'l', mail, 0s}, {'c', mail, 10ms}}, "01"},
      {"a link without a click", {{'l', mail, 0s}, {'l', mail, 1s}}, "00"},
      {"a click pairs once", {{'c', mail, 0s}, {'l', mail, 1ms}, {'l', mail, 2ms}}, "010"},
      {"too far apart", {{'c', mail, 0s}, {'l', mail, 2001ms}}, "00"},
      {"just within", {{'l', mail, 0s}, {'c', mail, 2s}}, "01"},
      {"another address", {{'c', "mailto:other@example.com", 0s}, {'l', mail, 1ms}}, "00"},
      {"written differently, the same address",
       {{'c', "MAILTO:someone@example.com", 0s}, {'l', mail, 1ms}},
       "01"},
      {"a click on something else", {{'c', "https://example.com/", 0s}, {'l', mail, 1ms}}, "00"},
  };
  for (const auto& c : cases) {
    MailtoPairing pairing;
    std::string opened;
    for (const auto& step : c.steps) {
      auto now = std::chrono::steady_clock::time_point{} + 1h + step.at;
      auto address = step.what == 'c' ? pairing.on_click(step.address, now)
                                      : pairing.on_link(step.address, now);
      opened += address ? '1' : '0';
      if (address) {
        EXPECT_EQ(*address, mail) << c.what;
      }
    }
    EXPECT_EQ(opened, c.opened) << c.what;
  }
}

}  // namespace sonalto::shell
