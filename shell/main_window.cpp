#include "shell/main_window.h"

#include "app/context.h"
#include "app/service.h"
#include "shell/cookies/capture.h"
#include "shell/cookies/cookie_store.h"
#include "shell/downloads.h"
#include "shell/navigation.h"
#include "shell/region_host.h"
#include "shell/scripts/scripts.h"
#include "shell/window_hit_test.h"

namespace sonalto::shell {

using platform::ScriptFrames;

void on_page_load(const App& app, const SharedHomeUrl& home, platform::LoadEvent event,
                  const std::string& url) {
  // The scripts also run at document start; running them again on every load event puts back
  // what an early page script may have removed. Evaluation errors are dropped.
  for (auto script : {scripts::k_font_fix_script, scripts::k_toolbar_hide_script,
                      scripts::k_window_chrome_script}) {
    (void)app.platform().evaluate_script(k_main_label, script);
  }
  if (event != platform::LoadEvent::finished) return;
  auto page = url::parse(url);
  if (!page || !page->has_host() || !cookies::is_cookie_domain(page->host)) return;
  region_host_update(app, *home, page->host);
  cookies::start_save_after_sign_in(app, std::string(k_main_label));
}

platform::Result create_main_window(const App& app, const std::string& display_name,
                                    const SharedHomeUrl& home,
                                    const std::filesystem::path& webview_directory) {
  platform::WebviewWindowSpec spec;
  spec.label = std::string(k_main_label);
  spec.initial_url = std::string(app::k_index_url);
  spec.title = display_name;
  spec.width = k_main_width;
  spec.height = k_main_height;
  spec.resizable = true;
  spec.visible = false;
  spec.user_agent = std::string(service::k_user_agent);
  spec.data_directory = webview_directory;
  spec.scripts = {
      {scripts::k_font_fix_script, ScriptFrames::all},
      {scripts::k_toolbar_hide_script, ScriptFrames::all},
      {scripts::k_window_chrome_script, ScriptFrames::top_only},
  };
  spec.asset_scheme = std::string(app::k_asset_scheme);
  if (auto context = app.state<app::AppContext>()) {
    for (const auto& asset : context->assets) {
      spec.assets.push_back({asset.key, asset.bytes, asset.mime_type});
    }
    spec.icon_png = context->default_window_icon;
  }
  spec.decorations = false;
  spec.shadow = true;
  spec.handlers.on_page_load = [app, home](platform::LoadEvent event, const std::string& url) {
    on_page_load(app, home, event, url);
  };
  spec.handlers.on_navigation = [app, home](const std::string& url) {
    return on_navigation(app, home, url);
  };
  spec.handlers.on_new_window = [app, home](const std::string& url) {
    on_new_window(app, home, url);
  };
  spec.handlers.on_pointer_press = hit_test;
  spec.handlers.on_download_requested = [app, display_name](const std::string& proposed,
                                                            const std::string& url) {
    return on_download_requested(app, display_name, proposed, url);
  };
  spec.handlers.on_download_finished =
      [app, display_name](const std::optional<std::filesystem::path>& path, bool success) {
        on_download_finished(app, display_name, path, success);
      };

  if (auto built = app.platform().create_webview_window(std::move(spec)); !built) return built;

  auto& platform = app.platform();
  apply_frameless_style(app);
  constexpr platform::Rgba k_white{255, 255, 255, 255};
  if (platform.set_background_color(k_main_label, k_white)) {
    (void)platform.set_webview_background_color(k_main_label, k_white);
  }
  return {};
}

void apply_frameless_style(const App& app) {
  auto& platform = app.platform();
  if (!platform.has_window(k_main_label)) return;
  // Cosmetic: a window manager that refuses leaves a usable window either way.
  (void)platform.set_decorations(k_main_label, false);
  (void)platform.set_shadow(k_main_label, true);
}

}  // namespace sonalto::shell
