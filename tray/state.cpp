/*
 * Holds the tray's shared state and sets it up at start. create_tray_base_state picks a folder,
 * loads the settings from it and registers the state and a quit flag with the app, where later
 * callers look them up by type. Settings, extra entries and the hook each sit behind their own
 * mutex, and the getters hand out copies or a shared pointer, so a caller holds no lock while
 * using the result.
 */
#include "tray/state.h"

#include <system_error>

#include "platform/files.h"
#include "platform/process.h"

namespace sonalto::tray {

TrayBaseState::TrayBaseState(const TrayBaseOptions& options, std::filesystem::path path,
                             PersistedSettings settings)
    : app_name(options.app_name),
      settings_path(std::move(path)),
      main_label(options.main_label),
      hide_item(options.hide_item),
      always_on_top_item(options.always_on_top_item),
      show_on_load(options.show_on_load),
      settings_(std::move(settings)),
      extra_entries_(options.extra_entries) {}

// The copy is a snapshot: editing it changes nothing stored, which is what change_settings is for.
PersistedSettings TrayBaseState::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

std::vector<ExtraEntry> TrayBaseState::extra_entries() const {
  std::lock_guard lock(extra_entries_mutex_);
  return extra_entries_;
}

void TrayBaseState::set_before_quit(BeforeQuitHook hook) {
  std::lock_guard lock(before_quit_mutex_);
  before_quit_ = std::make_shared<BeforeQuitHook>(std::move(hook));
}

// Of two callers that both consume, only one gets the hook; the other gets null, as when none was
// set. The shared pointer keeps a hook alive for its caller even if set_before_quit replaces it
// meanwhile.
std::shared_ptr<BeforeQuitHook> TrayBaseState::before_quit(bool consume) {
  std::lock_guard lock(before_quit_mutex_);
  if (consume) return std::exchange(before_quit_, nullptr);
  return before_quit_;
}

std::expected<void, std::string> create_tray_base_state(App& app, const TrayBaseOptions& options) {
  std::filesystem::path directory;
  if (auto data_dir = app.platform().app_data_dir()) {
    directory = *data_dir;
  } else {
    std::error_code error;
    directory = std::filesystem::current_path(error);
    if (error) directory = ".";
  }
  // A folder we cannot make shows up as a failed read or write just below.
  (void)files::create_directories(directory, 0700);
  // Saves cut short by a crash leave their temporary files; the cookie ones hold sign-in tokens.
  if (auto removed = files::remove_stale_temporaries(directory); removed && !removed->empty()) {
    log_line("[files] removed " + std::to_string(removed->size()) +
             " temporary files of interrupted saves");
  }
  auto path = directory / options.settings_file;
  // Loading comes before both manage calls, so a failed load registers neither the state nor the
  // flag.
  auto settings = load_settings(path, options.defaults);
  if (!settings) return std::unexpected(settings.error());
  app.manage(std::make_shared<TrayBaseState>(options, path, std::move(*settings)));
  app.manage(std::make_shared<QuitFlag>());
  return {};
}

// False while no flag is registered.
bool quit_flag_set(const App& app) {
  auto flag = app.state<QuitFlag>();
  return flag && flag->value.load();
}

}  // namespace sonalto::tray
