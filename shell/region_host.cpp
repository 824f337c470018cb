#include "shell/region_host.h"

#include "app/service.h"
#include "platform/process.h"
#include "shell/cookies/cookie_store.h"
#include "shell/region_rules.h"
#include "tray/state.h"

namespace sonalto::shell {

std::optional<std::string_view> china_host_from_stored_cookies(const App& app) {
  auto data_dir = app.platform().app_data_dir();
  if (!data_dir) return std::nullopt;
  auto stored = cookies::load_stored_cookies(cookies::cookie_file_path(*data_dir));
  if (!stored) return std::nullopt;
  return china_host_from_cookies(*stored);
}

url::Url configured_start_url(std::string_view start_url) {
  if (auto configured = url::parse(start_url)) return *configured;
  auto fallback = url::parse("https://" + std::string(service::k_cloud_web_host));
  if (!fallback) fault("fallback");
  return *fallback;
}

url::Url choose_start_url(const App& app, std::string_view start_url) {
  auto configured = configured_start_url(start_url);
  std::optional<std::string_view> chosen = china_host_from_stored_cookies(app);
  if (!chosen) {
    if (auto state = app.state<tray::TrayBaseState>()) {
      auto settings = state->settings();
      auto stored = settings.extra.find(std::string(k_host_preference_key));
      if (stored != settings.extra.end()) {
        if (const auto* text = json::as_string(stored->second)) chosen = regional_host(*text);
      }
    }
  }
  if (!chosen) return configured;
  auto moved = url::with_host(configured, *chosen);
  if (!moved) return configured;
  save_host_preference(app, *chosen);
  return *moved;
}

void save_host_preference(const App& app, std::string_view host) {
  auto regional = regional_host(host);
  if (!regional) return;
  auto state = app.state<tray::TrayBaseState>();
  if (!state) return;
  state->change_settings([&](tray::PersistedSettings& settings) {
    auto key = std::string(k_host_preference_key);
    auto existing = settings.extra.find(key);
    if (existing != settings.extra.end()) {
      const std::string* text = json::as_string(existing->second);
      if (text && *text == *regional) return;
    }
    settings.extra[key] = json::Value(*regional);
    if (auto saved = tray::save_settings(state->settings_path, settings); !saved) {
      log_line("[nimbus] save host preference: " + saved.error());
    }
  });
}

void clear_host_preference(const App& app) {
  auto state = app.state<tray::TrayBaseState>();
  if (!state) return;
  state->change_settings([&](tray::PersistedSettings& settings) {
    if (settings.extra.erase(std::string(k_host_preference_key)) == 0) return;
    if (auto saved = tray::save_settings(state->settings_path, settings); !saved) {
      log_line("[nimbus] clear host preference: " + saved.error());
    }
  });
}

void region_host_update(const App& app, HomeUrl& home, std::string_view host) {
  auto regional = regional_host(host);
  if (!regional) return;
  save_host_preference(app, *regional);
  home.update([&](url::Url& current) {
    if (current.host == *regional) return;
    if (auto moved = url::with_host(current, *regional)) current = std::move(*moved);
  });
}

}  // namespace sonalto::shell
