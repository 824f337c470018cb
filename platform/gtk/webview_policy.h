// WebKit's policy questions translated into the window's handlers, and the answers back.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// WebKit tells neither which frame started a navigation nor, until its response, whether it
// loads the main frame. Kept from the navigation: whether the user's press or key was behind
// it, which only a frame's script then may have turned into a load of the main frame.
class NavigationGestures {
 public:
  void saw(std::string url, bool user_gesture);
  bool had_gesture(std::string_view url) const;

 private:
  std::deque<std::pair<std::string, bool>> recent_;
};

// decide-policy: navigations and new-window requests go to the handlers; links the user
// activated are offered to on_link_activation first. A main frame's page that follows the
// user's gesture waits for on_main_frame_request, told whether the gesture was in a frame of
// another origin (the top page then holds the focus in it). Returns whether the decision was
// made or is pending.
gboolean decide_policy(const WindowHandlers& handlers, WebKitWebView* view,
                       NavigationGestures& gestures, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type);

// create: a script's window.open. The webview never gets a second view; on_new_window decides
// where the address goes instead. Always returns null.
GtkWidget* new_view_requested(const WindowHandlers& handlers, WebKitNavigationAction* action);

}  // namespace sonalto::platform::gtk
