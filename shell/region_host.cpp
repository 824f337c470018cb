/*
 * Decides which regional host the program starts on and keeps that choice in step with the pages
 * shown. At start, a host taken from the stored cookies or the saved preference replaces the
 * configured one; later page loads update both the preference and the caller's home URL. Hosts
 * pass through regional_host before they are saved, and failed saves are only logged.
 */
#include "shell/region_host.h"

#include "platform/process.h"
#include "shell/cookies/cookie_store.h"
#include "shell/region_rules.h"

namespace sonalto::shell {
namespace {

std::optional<std::string_view> stored_host_preference(const app::PersistedSettings& settings) {
  auto stored = settings.extra.find(std::string(k_host_preference_key));
  if (stored == settings.extra.end()) return std::nullopt;
  const auto* text = json::as_string(stored->second);
  if (!text) return std::nullopt;
  // Settings text is checked again here, so a value that is no regional host counts as no
  // preference.
  return regional_host(*text);
}

}  // namespace

url::Url configured_start_url(std::string_view start_url) {
  if (auto configured = url::parse(start_url)) return *configured;
  auto fallback = url::parse("https://" + std::string(default_region_host()));
  if (!fallback) fault("fallback");
  return *fallback;
}

url::Url choose_start_url(app::SettingsStore& settings,
                          const std::vector<cookies::StoredCookie>& stored,
                          std::string_view start_url) {
  auto configured = configured_start_url(start_url);
  auto chosen = region_host_from_cookies(stored);
  // Cookies win; the saved preference counts only when they name no region.
  if (!chosen) chosen = stored_host_preference(settings.get());
  if (!chosen) return configured;
  auto moved = url::with_host(configured, *chosen);
  if (!moved) return configured;
  // Written back so that a later start without those cookies still finds the region.
  save_host_preference(settings, *chosen);
  return *moved;
}

void save_host_preference(app::SettingsStore& settings, std::string_view host) {
  auto regional = regional_host(host);
  if (!regional) return;
  auto saved = settings.update([&](app::PersistedSettings& values) {
    values.extra[std::string(k_host_preference_key)] = json::Value(*regional);
  });
  if (!saved) log_line("[nimbus] save host preference: " + saved.error());
}

void clear_host_preference(app::SettingsStore& settings) {
  auto saved = settings.update([](app::PersistedSettings& values) {
    values.extra.erase(std::string(k_host_preference_key));
  });
  if (!saved) log_line("[nimbus] clear host preference: " + saved.error());
}

void region_host_update(app::SettingsStore& settings, url::Url& home, std::string_view host) {
  auto regional = regional_host(host);
  if (!regional) return;
  // Saved even when home already matches, since sign-out erases the preference.
  save_host_preference(settings, *regional);
  if (home.host == *regional) return;
  if (auto moved = url::with_host(home, *regional)) home = std::move(*moved);
}

}  // namespace sonalto::shell
