// The main window: frameless, resizable, one webview holding the service's player.
#pragma once

#include <filesystem>
#include <string>

#include "platform/app.h"
#include "shell/home_url.h"

namespace sonalto::shell {

inline constexpr std::string_view k_main_label = "main";
inline constexpr int k_main_width = 1280;
inline constexpr int k_main_height = 800;

// Creates the main window hidden, on the program's own loading page.
platform::Result create_main_window(const App& app, const std::string& display_name,
                                    const SharedHomeUrl& home,
                                    const std::filesystem::path& webview_directory);

// Turns native decorations off and the shadow on, ignoring failures.
void apply_frameless_style(const App& app);

// The page-load handler of the main webview.
void on_page_load(const App& app, const SharedHomeUrl& home, platform::LoadEvent event,
                  const std::string& url);

}  // namespace sonalto::shell
