/*
 * Builds the main window's description and the JavaScript that tells the page's title bar what the
 * window knows. One list of page scripts serves twice: main_window_spec puts it in the spec for a
 * new window, and rerun_page_scripts evaluates it again in a page already open. The rerun then
 * sends the maximised state and the zoom, as a new page starts without either.
 */
#include "shell/main_window.h"

#include "app/assets.h"
#include "app/service.h"
#include "platform/json.h"
#include "shell/scripts/scripts.h"

namespace sonalto::shell {

using platform::ScriptFrames;
using platform::ScriptWorld;

namespace {

// Ours run in the program's world; only the media and key-system scripts must see the page's
// own objects. The style scripts find what they share already there; the font script first
// hears the desktop's interface font.
std::vector<platform::UserScript> page_scripts(std::string_view font_setup) {
  // rerun_page_scripts evaluates these in the order listed, and takes only the source and the
  // world from each entry, not the frames.
  return {
      {scripts::k_channel_script, ScriptFrames::top_only, ScriptWorld::program},
      {scripts::k_page_style_script, ScriptFrames::all, ScriptWorld::program},
      {font_setup, ScriptFrames::all, ScriptWorld::program},
      {scripts::k_font_fix_script, ScriptFrames::all, ScriptWorld::program},
      {scripts::k_toolbar_hide_script, ScriptFrames::all, ScriptWorld::program},
      {scripts::k_window_chrome_script, ScriptFrames::top_only, ScriptWorld::program},
      {scripts::k_media_session_script, ScriptFrames::top_only, ScriptWorld::page},
      {scripts::k_key_systems_script, ScriptFrames::top_only, ScriptWorld::page},
  };
}

}  // namespace

platform::WindowSpec main_window_spec(const std::string& display_name,
                                      const std::filesystem::path& webview_directory,
                                      platform::WindowHandlers handlers,
                                      std::string_view font_setup) {
  platform::WindowSpec spec;
  spec.title = display_name;
  spec.initial_url = std::string(app::k_index_url);
  spec.width = k_main_width;
  spec.height = k_main_height;
  // With no frame from the desktop, the title bar is the page's to draw, so it has to be told the
  // window's state.
  spec.decorations = false;
  spec.user_agent = std::string(service::k_user_agent);
  spec.data_directory = webview_directory;
  spec.scripts = page_scripts(font_setup);
  spec.icon_png = app::k_window_icon_png;
  spec.asset_scheme = std::string(app::k_asset_scheme);
  spec.assets = {{"/index.html", app::k_index_html, "text/html"},
                 {"/error.html", app::k_error_html, "text/html"}};
  spec.background = {255, 255, 255, 255};
  spec.handlers = std::move(handlers);
  return spec;
}

void rerun_page_scripts(platform::Window& window, std::string_view font_setup) {
  for (const auto& script : page_scripts(font_setup))
    window.evaluate_script(script.source, script.world);
  show_maximized_state(window);
  window.evaluate_script(zoom_script(window.zoom()), ScriptWorld::program);
}

std::string maximized_script(bool maximized) {
  // Kept on the window too, for a bar that is built after this runs.
  std::string value = maximized ? "true" : "false";
  // Without the test, a page whose bar has not defined the setter yet would throw here.
  return "window.__sonaltoMaximized = " + value +
         "; if (window.__sonaltoSetMaximized) window.__sonaltoSetMaximized(" + value + ");";
}

std::string zoom_script(double zoom) {
  // A JSON number is valid JavaScript whatever the C locale, where std::to_string might write a
  // decimal comma: 1.5 gives "window.__sonaltoZoom = 1.5".
  auto value = json::write_compact(json::Value(zoom));
  return "window.__sonaltoZoom = " + value +
         "; if (window.__sonaltoSetZoom) window.__sonaltoSetZoom(" + value + ");";
}

void show_maximized_state(platform::Window& window) {
  // Read from the window at each call, so no copy kept here can go stale.
  window.evaluate_script(maximized_script(window.is_maximized()), ScriptWorld::program);
}

}  // namespace sonalto::shell
