// The settings of this run: what settings.json holds, kept in memory and written back on each
// change. Main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/settings.h"

namespace sonalto::app {

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, PersistedSettings settings)
      : path_(std::move(path)), settings_(std::move(settings)) {}

  const PersistedSettings& get() const { return settings_; }
  const std::filesystem::path& path() const { return path_; }

  // Applies `change` and writes the file when it changed anything. A failed write keeps the
  // change in memory; the next write catches the file up.
  std::expected<void, std::string> update(const std::function<void(PersistedSettings&)>& change) {
    auto before = settings_;
    change(settings_);
    if (settings_ == before) return {};
    return app::save_settings(path_, settings_);
  }

 private:
  std::filesystem::path path_;
  PersistedSettings settings_;
};

}  // namespace sonalto::app
