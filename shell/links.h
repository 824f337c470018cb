// Where an activated link goes. Web addresses meant for a new tab (target "_blank", a Ctrl-,
// Shift- or middle click) open in the default browser; anything else meant for a new tab is
// dropped, never loaded in place of the player. A mailto link reaches the mail program only
// from the user's own plain click in the page's top frame; tel links never leave.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace sonalto::shell {

// A mailto address longer than this is not one a person clicked to write to someone.
inline constexpr std::size_t k_max_mailto_bytes = 2048;

// Web addresses: the only ones handed to the desktop without the user's own click.
bool is_web_scheme(std::string_view scheme);
// The address, as parsed here, when it is a web one the browser may open; none otherwise.
std::optional<std::string> browser_target(std::string_view url);

struct LinkDecision {
  enum class Kind {
    stay,  // the page's own navigation rules decide
    open,  // handed to the desktop's default handler
    drop,  // nothing happens
  } kind = Kind::stay;
  // What to open, as parsed here: what was decided on is what is acted on.
  std::string target;
};

LinkDecision decide_link(const platform::LinkActivation& link);

// The engine cannot say which frame a link was clicked in; the program's script in the top
// frame tells of each plain click on a mail link there. A mail link opens only when such a
// click on the same address goes with it: the two reach the program in either order, at most
// this far apart, and each pairs once.
inline constexpr std::chrono::seconds k_mailto_click_window{2};

class MailtoPairing {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Each returns the address to open once its other half has come.
  std::optional<std::string> on_click(std::string_view href, TimePoint now);
  std::optional<std::string> on_link(std::string_view target, TimePoint now);

 private:
  struct Half {
    std::string address;
    TimePoint when;
  };
  static std::optional<std::string> pair(std::optional<Half>& waiting, std::optional<Half>& other,
                                         std::string address, TimePoint now);
  std::optional<Half> click_, link_;
};

// How often the page may hand an address to the desktop (the browser, the mail program): once
// per press or key of the user's, and beyond that a few times a minute, never in a burst. The
// engine lets a page open as many windows as it likes within one click.
inline constexpr std::size_t k_spare_hand_offs = 3;
inline constexpr std::chrono::seconds k_spare_hand_off_span{60};
inline constexpr std::chrono::seconds k_spare_hand_off_spacing{10};

class HandOffPace {
 public:
  // The user pressed a mouse button or a key in the window.
  void on_user_input() { input_unspent_ = true; }
  // Whether one more hand-off may go now; one that may is counted.
  bool admit(std::chrono::steady_clock::time_point now);

 private:
  bool input_unspent_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::deque<std::chrono::steady_clock::time_point> spares_;
};

}  // namespace sonalto::shell
