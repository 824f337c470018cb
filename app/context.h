// The configuration built into the program: identity, the window template, the program's own
// pages and the updater settings. Made once at start, on a thread of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonalto::app {

struct WindowTemplate {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  std::string page;
  bool create = false;  // the shell builds the main window itself
};

struct Asset {
  std::string key;  // "/index.html"
  std::string_view bytes;
  std::string mime_type;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of the minisign public key file
  std::string install_mode;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  WindowTemplate window;
  std::vector<Asset> assets;
  // The 32 x 32 PNG that windows and the tray icon show.
  std::string_view default_window_icon;
  UpdaterSettings updater;

  const Asset* asset(std::string_view key) const;
};

AppContext generate_context();

// Where the program's own pages are served from.
inline constexpr std::string_view k_asset_scheme = "sonalto";
inline constexpr std::string_view k_index_url = "sonalto://app/index.html";

}  // namespace sonalto::app
