// The scripts put into every page, compiled into the program from the .js files beside
// this header. Each is idempotent: running it again in the same document changes nothing.
#pragma once

#include <string_view>

namespace sonalto::scripts {

// The program world's end of the private channel (top frame only).
extern const std::string_view k_channel_script;
// The toolbar rule and the style helper the font, toolbar and title-bar scripts share; runs
// before them (all frames).
extern const std::string_view k_page_style_script;
// Maps the service's macOS system fonts to fonts this desktop has (all frames).
extern const std::string_view k_font_fix_script;
// Collapses the service's own toolbar without removing it (all frames).
extern const std::string_view k_toolbar_hide_script;
// Draws the title bar with refresh, minimise, maximise and close (top frame only).
extern const std::string_view k_window_chrome_script;
// Reports the page's media state as it changes, in the page's world (top frame only).
extern const std::string_view k_media_session_script;
// Where the engine has no encrypted media, offers the page none and reports the request, in the
// page's world (top frame only).
extern const std::string_view k_key_systems_script;

}  // namespace sonalto::scripts
