// The tray base's managed state: the persisted settings behind their lock, the extra tray
// entries, the before-quit hook, and the quit flag that lets the process end.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.h"
#include "tray/settings.h"

namespace sonalto::tray {

struct ExtraEntry {
  std::string id;
  std::string label;
};

struct TrayBaseOptions {
  std::string app_name = "App";
  std::string settings_file = "settings.json";
  std::vector<ExtraEntry> extra_entries;
  std::string main_label = "main";
  SettingsDefaults defaults;
  bool hide_item = true;
  bool always_on_top_item = true;
  bool show_on_load = true;
};

// Gets the handle it runs for, so the stored hook need not hold one.
using BeforeQuitHook = std::function<void(const App& app)>;

class TrayBaseState {
 public:
  TrayBaseState(const TrayBaseOptions& options, std::filesystem::path settings_path,
                PersistedSettings settings);

  const std::string app_name;
  const std::filesystem::path settings_path;
  const std::string main_label;
  const bool hide_item;
  const bool always_on_top_item;
  const bool show_on_load;

  PersistedSettings settings() const;
  // Changes the settings and saves them while the lock is held, so two writers never
  // interleave their writes. Returns what `change` returns.
  template <class Change>
  auto change_settings(Change&& change) {
    std::lock_guard lock(settings_mutex_);
    return change(settings_);
  }

  std::vector<ExtraEntry> extra_entries() const;

  void set_before_quit(BeforeQuitHook hook);
  // The stored hook, taken out of its slot when `consume` is true.
  std::shared_ptr<BeforeQuitHook> before_quit(bool consume);

 private:
  mutable std::mutex settings_mutex_;
  PersistedSettings settings_;
  mutable std::mutex extra_entries_mutex_;
  std::vector<ExtraEntry> extra_entries_;
  std::mutex before_quit_mutex_;
  std::shared_ptr<BeforeQuitHook> before_quit_;
};

// Set when the program itself ends the process; closes and exits then go through.
struct QuitFlag {
  std::atomic<bool> value{false};
};

inline constexpr std::string_view k_default_main_label = "main";

// Resolves the settings path, loads the settings and registers the state and the quit flag.
std::expected<void, std::string> create_tray_base_state(App& app, const TrayBaseOptions& options);

bool quit_flag_set(const App& app);

}  // namespace sonalto::tray
