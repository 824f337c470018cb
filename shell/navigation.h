// What happens to the main webview's new-window requests, decided as plain data; the program
// carries the decision out.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace sonalto::shell
