// The program's own files, compiled into it: the loading and error pages and the window and tray
// icon.
#pragma once

#include <string_view>

namespace sonalto::app {

extern const std::string_view k_index_html;
// The page shown when the service's page cannot be loaded.
extern const std::string_view k_error_html;
// The 32 x 32 PNG that the window and the tray icon show.
extern const std::string_view k_window_icon_png;

// Where the program's own pages are served from.
inline constexpr std::string_view k_asset_scheme = "sonalto";
inline constexpr std::string_view k_index_url = "sonalto://app/index.html";

}  // namespace sonalto::app
