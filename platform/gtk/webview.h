// The parts a window's webview is made of: its profile and web context, its settings and its
// user scripts. Each returns a new reference for the caller.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// A context of its own for the window: the profile rooted at spec.data_directory with its
// cookies kept on disk there, and the program's pages served from spec.asset_scheme.
WebKitWebContext* make_web_context(const WindowSpec& spec);

// Every WebKitSettings the webview gets is set here.
WebKitSettings* make_settings(const WindowSpec& spec);

// The scripts run at document start, in the order given.
WebKitUserContentManager* make_user_content(const std::vector<UserScript>& scripts);

}  // namespace sonalto::platform::gtk
