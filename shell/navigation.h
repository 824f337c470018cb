// What happens to the main webview's new-window requests, decided as plain data; the program
// carries the decision out.
#pragma once

#include <string>
#include <string_view>

#include "platform/window.h"

namespace sonalto::shell {

struct NewWindowPlan {
  enum class Kind {
    drop,
    // Sign-in pop-ups load in the main view: there is only ever one window.
    load_in_main,
    // Web pages of other sites: the only addresses a page may hand to the desktop unasked.
    open_in_browser,
  } kind = Kind::drop;
  // The address to load or open, as parsed here: what was decided on is what is acted on.
  std::string target;
};

NewWindowPlan plan_new_window(std::string_view target);

// The window shows what the top frame's own page or the user asks for; a frame of another
// origin inside it (an advert, a third-party player) cannot send the whole window elsewhere.
bool allows_main_frame_request(const platform::MainFrameRequest& request);

}  // namespace sonalto::shell
