// What happens to the main webview's navigations and new-window requests, decided as plain
// data; the program carries the decision out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace sonalto::shell {

// Every navigation goes ahead; what the program takes from it is planned here.
struct NavigationPlan {
  // The page went to a host of the service's clouds: home follows it.
  std::optional<std::string> host;
  // After a sign-in the service lands on its root; the user goes back to where they were.
  bool return_home_when_signed_in = false;
};

NavigationPlan plan_navigation(std::string_view target, const url::Url& home);

struct NewWindowPlan {
  enum class Kind {
    drop,
    // Sign-in pop-ups load in the main view: there is only ever one window.
    load_in_main,
    open_in_browser,
  } kind = Kind::drop;
  std::optional<std::string> host;
  // The address to load or open, as parsed here: what was decided on is what is acted on.
  std::string target;
};

NewWindowPlan plan_new_window(std::string_view target);

}  // namespace sonalto::shell
