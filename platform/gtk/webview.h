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

// The webview's "permission-request" handler: pointer lock is refused, the rest keep WebKit's
// answer.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);

// The script world the program's own scripts run in, and the channel they post on there.
inline constexpr const char* k_program_world = "sonalto";
inline constexpr const char* k_channel_name = "sonalto";

// The world's name for webkit calls: none is the page's own.
const char* world_name(ScriptWorld world);

// The scripts run at document start, in the order given, and the private channel registered
// in the program's world only: no script of the page or of a frame it embeds can reach it.
WebKitUserContentManager* make_user_content(const std::vector<UserScript>& scripts);

}  // namespace sonalto::platform::gtk
