// How the program starts: its parts built in order, each step named for what it does.
#include "shell/program.h"

#include <algorithm>

#include "app/assets.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/cookies/cookie_store.h"
#include "shell/interface_font.h"
#include "shell/main_window.h"
#include "shell/region_host.h"

namespace sonalto::shell {
namespace {

constexpr std::string_view k_settings_file = "settings.json";

}  // namespace

platform::Result Program::start() {
  // A folder we cannot make shows up as a failed read or write just below.
  (void)files::create_directories(config_.data_dir, 0700);
  if (!take_instance_lock()) {
    platform_.loop.quit(0);
    return {};
  }
  remove_interrupted_saves();
  if (auto loaded = load_settings(); !loaded) return loaded;
  // Read once: the region to start in and the restore both come from it.
  auto stored_cookies = cookies::load_stored_cookies(cookies::cookie_file_path(config_.data_dir))
                            .value_or(std::vector<cookies::StoredCookie>{});
  choose_home(stored_cookies);
  auto start_url = home_;
  if (auto created = create_window(); !created) return created;
  start_load_recovery();
  start_window_control();
  cookies_ = std::make_unique<cookies::CookieSync>(platform_.loop, *window_,
                                                   cookies::cookie_file_path(config_.data_dir));
  start_media_controls();
  if (auto tray = start_tray(); !tray) return tray;
  start_updates();
  start_scrobbling();
  apply_start_state();
  // The stored sign-in goes back first; the restore then makes the service's first page load.
  cookies_->start_restore(std::move(stored_cookies), window_control_->started_minimised(),
                          [this, start_url] {
                            past_loading_page_ = true;
                            window_->navigate(start_url.serialize());
                          });
  return {};
}

// One copy per data folder: a second one ends, before it reads or writes anything of the first
// one's. A folder that cannot be locked (read-only, say) does not stop a start.
bool Program::take_instance_lock() {
  auto lock = platform::InstanceLock::take(config_.data_dir / k_lock_file);
  if (!lock) {
    log_line("[instance] no lock on the data folder: " + lock.error());
  } else if (lock->state() == platform::InstanceLock::State::held_elsewhere) {
    log_line(config_.display_name + " is already running for " + config_.data_dir.string() +
             "; this copy ends");
    return false;
  } else {
    instance_lock_ = std::move(*lock);
  }
  return true;
}

void Program::remove_interrupted_saves() {
  // Saves cut short by a crash leave their temporary files; the cookie ones hold sign-in tokens.
  if (auto removed = files::remove_stale_temporaries(config_.data_dir);
      removed && !removed->empty()) {
    log_line("[files] removed " + std::to_string(removed->size()) +
             " temporary files of interrupted saves");
  }
  // So do interrupted updates, beside the program: whole program images each.
  if (auto program = platform_.desktop.executable_path()) {
    auto removed =
        files::remove_stale_temporaries(program->parent_path(), files::temporary_prefix(*program));
    if (removed && !removed->empty()) {
      log_line("[updater] removed " + std::to_string(removed->size()) +
               " images of interrupted updates");
    }
  }
}

platform::Result Program::load_settings() {
  auto loaded =
      app::load_settings(config_.data_dir / k_settings_file, {{"opacity", json::Value(1.0)}});
  if (!loaded) return std::unexpected(loaded.error());
  settings_.emplace(config_.data_dir / k_settings_file, std::move(*loaded));
  return {};
}

void Program::choose_home(const std::vector<cookies::StoredCookie>& stored_cookies) {
  configured_start_ = configured_start_url(config_.start_url);
  home_ = choose_start_url(*settings_, stored_cookies, config_.start_url);
}

platform::Result Program::create_window() {
  font_setup_ = interface_font_script(font_family_of(platform_.desktop.interface_font()));
  auto webview_directory = config_.data_dir / "webview";
  // The webview reports its own failure to store anything; nothing to add here.
  (void)files::create_directories(webview_directory, 0700);
  auto spec =
      main_window_spec(config_.display_name, webview_directory, window_handlers(), font_setup_);
  spec.place = platform::load_window_place(config_.data_dir / platform::k_window_place_file);
  auto window = platform_.windows.create_window(std::move(spec));
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  return {};
}

// The error page and its tries again, the watch on a page that stops answering, and the
// network's and the machine's wake-ups that both of them and the scrobbler follow.
void Program::start_load_recovery() {
  recovery_ =
      std::make_unique<LoadRecovery>(platform_.loop, std::string(app::k_asset_scheme),
                                     LoadRecovery::Actions{[this](const std::string& page) {
                                                             if (window_->exists())
                                                               window_->navigate(page);
                                                           },
                                                           [this] {
                                                             if (window_->exists())
                                                               window_->navigate(home_.serialize());
                                                           }});
  page_watch_ = std::make_unique<PageWatch>(platform_.loop, [this] { end_hung_page(); });
  platform_.network.watch([this](bool available) {
    if (scrobbler_) scrobbler_->on_network(available);
    if (available) recovery_->retry_now(true);
  });
  platform_.network.watch_wake([this] {
    if (scrobbler_) scrobbler_->on_wake();
  });
}

void Program::start_window_control() {
  // The login entry is written again on every start while it is wanted: one written by an
  // earlier version, or naming where the program was before, then starts it as it is now.
  // A folder we cannot write leaves the entry as it was.
  if (settings_->get().start_minimised) (void)platform_.desktop.set_launch_at_login(true);
  bool start_minimised_argument =
      std::ranges::find(config_.args, k_start_minimised_argument) != config_.args.end();
  window_control_ = std::make_unique<WindowControl>(*window_, *settings_, start_minimised_argument);
}

void Program::start_media_controls() {
  media_ = std::make_unique<media::MediaControls>(platform_.loop, platform_.media, *window_,
                                                  [this] { window_control_->show(); });
  track_notices_ = std::make_unique<media::TrackNotices>(
      platform_.loop, [this](const media::TrackNotice& notice) { show_track_notice(notice); });
  media_->watch_answers(
      [this](platform::Window::TruthDone done) { return page_watch_->watch(std::move(done)); });
  page_messages_.send_media_to(media_.get());
  media_->on_change([this](const platform::PlayerState& before,
                           const platform::PlayerState& after) { on_media_change(before, after); });
  // Without a session bus the page still plays; only the desktop's controls do not see it.
  if (auto published = media_->start(config_.display_name, config_.desktop_entry); !published) {
    log_line("[media] no media controls: " + published.error());
  }
}

platform::Result Program::start_tray() {
  auto tray = tray::Tray::create(
      platform_.tray, {config_.display_name, config_.version, app::k_window_icon_png},
      settings_->get(), [this](tray::TrayAction action) { on_tray_action(action); });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  tray_->watch_shown([this](bool shown) {
    if (!quitting_) window_control_->on_tray_shown(shown);
  });
  return {};
}

void Program::start_updates() {
  updater_ = std::make_unique<updater::Updater>(
      platform_.loop, platform_.http, platform_.desktop,
      updater::UpdaterSettings{config_.display_name, config_.version, config_.update_endpoints,
                               config_.release_public_key, config_.data_dir,
                               config_.install_updates},
      [this](std::function<void()> restart) { save_before_ending(std::move(restart)); });
  updater_->start_periodic_checks();
}

void Program::apply_start_state() {
  window_control_->apply_initial_state();
  // Every start ends fully opaque, whatever an earlier run left behind; a failed write is
  // caught up by the next one.
  (void)settings_->update([](app::PersistedSettings& settings) { settings.opacity = 1.0; });
  window_control_->apply_opacity(1.0);
}

}  // namespace sonalto::shell
