// The running program: it owns every part, hands each what it needs, and carries out what the
// window, the tray and the desktop ask for. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/settings_store.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "platform/url.h"
#include "scrobble/scrobbler.h"
#include "shell/chrome_command.h"
#include "shell/cookies/cookie_sync.h"
#include "shell/downloads.h"
#include "shell/links.h"
#include "shell/load_recovery.h"
#include "shell/media/media_controls.h"
#include "shell/media/track_notice.h"
#include "shell/page_channel.h"
#include "shell/view_keys.h"
#include "shell/window_control.h"
#include "tray/tray.h"
#include "updater/update_check.h"

namespace sonalto::shell {

struct ShellConfig {
  std::string display_name;
  // The desktop entry's name, without ".desktop".
  std::string desktop_entry;
  std::string version;
  std::string start_url;
  std::filesystem::path data_dir;
  std::vector<std::string> args;
  std::string release_public_key;
  std::vector<std::string> update_endpoints;
  bool install_updates = true;
};

// How long the sign-in may take to be saved before the program ends anyway.
inline constexpr std::chrono::seconds k_before_quit_limit{5};
// The lock file in the data folder that keeps a second copy out.
inline constexpr std::string_view k_lock_file = "instance.lock";
// After a sign-in lands on the service's root, the user goes home after this long.
inline constexpr std::chrono::milliseconds k_return_home_delay{200};

class Program {
 public:
  Program(platform::Platform platform, ShellConfig config)
      : platform_(platform), config_(std::move(config)) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Builds the parts in order and starts the restore; an error is a start-up failure.
  platform::Result start();
  void on_second_instance();
  // Returns true to hold the request off while the sign-in is saved.
  bool on_exit_requested();
  void on_tray_action(tray::TrayAction action);

  // What the tests look at.
  const url::Url& home() const { return home_; }
  LoadRecovery& recovery() { return *recovery_; }
  cookies::CookieSync& cookie_sync() { return *cookies_; }
  media::MediaControls& media_controls() { return *media_; }
  scrobble::Scrobbler& scrobbler() { return *scrobbler_; }
  bool quitting() const { return quitting_; }
  // The host of the page the window shows when it is not one of the service's own.
  const std::optional<std::string>& outside_host() const { return outside_host_; }

 private:
  // The steps of start, in order.
  // False when another copy holds the data folder: this one ends.
  bool take_instance_lock();
  void remove_interrupted_saves();
  platform::Result load_settings();
  void choose_home(const std::vector<cookies::StoredCookie>& stored_cookies);
  platform::Result create_window();
  void start_load_recovery();
  void start_window_control();
  void start_media_controls();
  platform::Result start_tray();
  void start_updates();
  void apply_start_state();

  // What the window's handlers do, by the part of the window they serve.
  platform::WindowHandlers window_handlers();
  void add_page_handlers(platform::WindowHandlers& handlers);
  void add_input_handlers(platform::WindowHandlers& handlers);
  void add_navigation_handlers(platform::WindowHandlers& handlers);
  void add_window_state_handlers(platform::WindowHandlers& handlers);
  void add_download_handlers(platform::WindowHandlers& handlers);
  void on_page_load(platform::LoadEvent event, const std::string& url);
  void note_shown_page(const std::string& url);
  void on_web_process_ended(platform::WebProcessEnd why);
  void return_home_after_sign_in(const std::string& url);
  void on_new_window(const std::string& url);
  bool on_link_activation(const platform::LinkActivation& link);
  // Hands an address to the desktop's program for it, as often as the user's input allows.
  void hand_off(const std::string& address);
  void on_key_system_request(const KeySystemRequest& request);
  PageMessages::Receivers page_message_receivers();
  void on_media_change(const platform::PlayerState& before, const platform::PlayerState& after);
  void show_track_notice(const media::TrackNotice& notice);
  void start_scrobbling();
  void perform(ChromeCommand command);
  void perform(ViewCommand command);
  // Loads home again: at once when an error page shows, else as asked.
  void reload_home();
  void when_page_answers(std::function<void()> then);
  void end_hung_page();
  void show_window();
  // The close button, Ctrl+W and the window manager's close: the window goes to the tray.
  void close_window();
  void show_bar_title();
  void sign_out();
  void quit();
  // Saves the sign-in within the before-quit bound, then runs `then`.
  void save_before_ending(std::function<void()> then);
  void shut_down();

  platform::Platform platform_;
  const ShellConfig config_;
  std::optional<app::SettingsStore> settings_;
  url::Url configured_start_;
  // The start page with the regional host the user is on: where Refresh and sign-out go.
  url::Url home_;
  std::optional<platform::InstanceLock> instance_lock_;
  std::shared_ptr<platform::Window> window_;
  std::unique_ptr<WindowControl> window_control_;
  std::unique_ptr<cookies::CookieSync> cookies_;
  std::unique_ptr<LoadRecovery> recovery_;
  std::unique_ptr<PageWatch> page_watch_;
  std::unique_ptr<tray::Tray> tray_;
  std::unique_ptr<updater::Updater> updater_;
  std::unique_ptr<media::MediaControls> media_;
  std::unique_ptr<media::TrackNotices> track_notices_;
  std::unique_ptr<scrobble::Scrobbler> scrobbler_;
  CommandPace command_pace_;
  DownloadGate download_gate_;
  HandOffPace hand_off_pace_;
  platform::Timer return_home_timer_;
  platform::Timer sign_out_timer_;
  bool quitting_ = false;
  bool exit_held_off_ = false;
  // A plain click on a mail link in the top frame is what lets one open.
  MailtoPairing mailto_;
  PageMessages page_messages_{page_message_receivers()};
  std::optional<std::string> outside_host_;
  // The page the main frame last finished loading.
  std::string shown_page_ = std::string(app::k_index_url);
  // What the window's title says plays; empty for the program's name.
  std::string now_playing_;
  // Hands the font rules the desktop's interface font; the window's scripts refer to it.
  std::string font_setup_;
  // The page the main frame shows, as its last load event said.
  std::string page_url_;
  bool focused_ = false;
  // The service's first page has been asked for: the loading page has done its part.
  bool past_loading_page_ = false;
  // The user has heard that this engine plays no protected music.
  bool told_no_key_systems_ = false;
};

// Runs the program until it ends; returns the process's exit code.
int run(platform::Platform platform, ShellConfig config);

}  // namespace sonalto::shell
