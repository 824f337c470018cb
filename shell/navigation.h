// What happens to the main webview's navigations and new-window requests.
#pragma once

#include <string>

#include "platform/app.h"
#include "shell/home_url.h"

namespace sonalto::shell {

// True lets the navigation go ahead.
bool on_navigation(const App& app, const SharedHomeUrl& home, const std::string& url);
// The webview never opens a window of its own.
void on_new_window(const App& app, const SharedHomeUrl& home, const std::string& url);

}  // namespace sonalto::shell
