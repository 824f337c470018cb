// The main window: frameless, resizable, one webview holding the service's player, opened on
// the program's own loading page.
#pragma once

#include <filesystem>
#include <string>

#include "platform/window.h"

namespace sonalto::shell {

inline constexpr int k_main_width = 1280;
inline constexpr int k_main_height = 800;

platform::WindowSpec main_window_spec(const std::string& display_name,
                                      const std::filesystem::path& webview_directory,
                                      platform::WindowHandlers handlers,
                                      std::string_view font_setup);

// The scripts put into every page run again on every load event: that puts back what an early
// page script may have removed.
void rerun_page_scripts(platform::Window& window, std::string_view font_setup);

// Tells the title bar in the page whether the window is maximised, so its maximise button reads
// and shows Restore then. Run again after every load, as the bar comes anew with each page.
std::string maximized_script(bool maximized);
// Tells the bar's script the page's zoom, which it undoes for the bar.
std::string zoom_script(double zoom);
void show_maximized_state(platform::Window& window);

}  // namespace sonalto::shell
