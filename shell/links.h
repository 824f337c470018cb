// Where an activated link goes. Web addresses meant for a new tab (target "_blank", a Ctrl-,
// Shift- or middle click) open in the default browser; anything else meant for a new tab is
// dropped, never loaded in place of the player. A mailto link reaches the mail program only
// from the user's own plain click in the page's top frame; tel links never leave.
#pragma once

#include <chrono>
#include <cstddef>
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
// click on the same address came just before it.
inline constexpr std::chrono::seconds k_mailto_click_window{2};
bool clicked_in_top_frame(std::string_view clicked_href, std::string_view target);

}  // namespace sonalto::shell
