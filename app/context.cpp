/*
 * Gathers the service constants and the compiled-in page and icon into one AppContext, and finds a
 * page in it by key.
 */
#include "app/context.h"

#include "app/service.h"

namespace sonalto::app {

extern const std::string_view k_index_html;
extern const std::string_view k_window_icon_png;

// The match is exact: "/index.html" is found, "index.html" gives null. The pointer leads into
// `assets`, so it is good only while that vector stays alive and unchanged.
const Asset* AppContext::asset(std::string_view key) const {
  for (const auto& asset : assets) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

AppContext generate_context() {
  AppContext context;
  context.product_name = std::string(service::k_display_name);
  context.version = std::string(service::k_version);
  context.identifier = std::string(service::k_identifier);
  context.package_name = std::string(service::k_package_name);
  context.window = {"main", std::string(service::k_display_name), 1280, 800, "index.html", false};
  context.assets.push_back({"/index.html", k_index_html, "text/html"});
  context.default_window_icon = k_window_icon_png;
  context.updater = {{std::string(service::k_release_manifest_url)},
                     std::string(service::k_release_public_key),
                     "passive"};
  return context;
}

}  // namespace sonalto::app
