// WebKit's policy questions translated into the window's handlers, and the answers back.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// decide-policy: navigations and new-window requests go to the handlers; links the user
// activated are offered to on_link_activation first. Returns whether the decision was made.
gboolean decide_policy(const WindowHandlers& handlers, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type);

// create: a script's window.open. The webview never gets a second view; on_new_window decides
// where the address goes instead. Always returns null.
GtkWidget* new_view_requested(const WindowHandlers& handlers, WebKitNavigationAction* action);

}  // namespace sonalto::platform::gtk
