#include "shell/program.h"

#include <algorithm>

#include "app/assets.h"
#include "app/service.h"
#include "platform/deadline.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/bar_title.h"
#include "shell/closed_to_tray.h"
#include "shell/cookies/cookie_store.h"
#include "shell/downloads.h"
#include "shell/interface_font.h"
#include "shell/links.h"
#include "shell/main_window.h"
#include "shell/media/key_systems.h"
#include "shell/media/now_playing.h"
#include "shell/media/track_notice.h"
#include "shell/navigation.h"
#include "shell/page_channel.h"
#include "shell/region_host.h"
#include "shell/region_rules.h"
#include "shell/service_pages.h"
#include "shell/window_drag_areas.h"

namespace sonalto::shell {
namespace {

// One notification of what plays at a time: each new track takes the last one's place.
constexpr std::string_view k_now_playing_tag = "now-playing";

bool track_notifications_on(const app::PersistedSettings& settings) {
  return app::extra_flag(settings, app::k_track_notifications_key, true);
}

}  // namespace

platform::WindowHandlers Program::window_handlers() {
  platform::WindowHandlers handlers;
  add_page_handlers(handlers);
  add_input_handlers(handlers);
  add_navigation_handlers(handlers);
  add_window_state_handlers(handlers);
  add_download_handlers(handlers);
  return handlers;
}

void Program::add_page_handlers(platform::WindowHandlers& handlers) {
  handlers.on_page_load = [this](platform::LoadEvent event, const std::string& url) {
    on_page_load(event, url);
  };
  handlers.on_load_failed = [this](const platform::LoadFailure& failure) {
    note_shown_page(shown_page_);
    recovery_->on_load_failed(failure);
  };
  handlers.on_web_process_ended = [this](platform::WebProcessEnd why) {
    on_web_process_ended(why);
  };
  handlers.on_page_message = [this](std::string_view message) {
    page_messages_.on_message(message);
  };
}

void Program::add_input_handlers(platform::WindowHandlers& handlers) {
  handlers.on_key_press = [this](const platform::KeyChord& key) {
    hand_off_pace_.on_user_input();
    return view_command_of(key).has_value();
  };
  handlers.on_key_taken = [this](const platform::KeyChord& key) {
    if (auto command = view_command_of(key)) perform(*command);
  };
  handlers.on_wheel = [](const platform::WheelTurn& turn) {
    return view_command_of(turn).has_value();
  };
  handlers.on_wheel_taken = [this](const platform::WheelTurn& turn) {
    if (auto command = view_command_of(turn)) perform(*command);
  };
  handlers.on_pointer_press = pointer_action_for;
  handlers.on_button_press = [this] { hand_off_pace_.on_user_input(); };
}

void Program::add_navigation_handlers(platform::WindowHandlers& handlers) {
  handlers.on_new_window = [this](const std::string& url) { on_new_window(url); };
  handlers.on_main_frame_request = [](const platform::MainFrameRequest& request) {
    if (allows_main_frame_request(request)) return true;
    log_line("[page] a frame of " + request.initiator +
             " may not send the window elsewhere; refused " + request.url);
    return false;
  };
  handlers.on_link_activation = [this](const platform::LinkActivation& link) {
    return on_link_activation(link);
  };
}

void Program::add_window_state_handlers(platform::WindowHandlers& handlers) {
  // Also while quitting the window only hides: the quit still saves through the view, and the
  // engine must not tear it down meanwhile.
  handlers.on_close_requested = [this] {
    close_window();
    return true;
  };
  handlers.on_maximized_changed = [this](bool maximized) {
    if (window_ && window_->exists()) {
      window_->evaluate_script(maximized_script(maximized), platform::ScriptWorld::program);
    }
  };
  handlers.on_playing_audio_changed = [this](bool playing) {
    if (media_) media_->on_playing_audio_changed(playing);
  };
  handlers.on_focus_changed = [this](bool focused) { focused_ = focused; };
}

void Program::add_download_handlers(platform::WindowHandlers& handlers) {
  handlers.on_download_started = [this](const platform::DownloadStart& start) {
    return on_download_started(platform_.desktop, config_.display_name, download_gate_, start,
                               platform_.loop.now());
  };
  handlers.on_download_requested = [this](const std::string& proposed, const std::string& url) {
    return on_download_requested(platform_.desktop, config_.display_name, proposed, url);
  };
  handlers.on_download_finished = [this](const std::optional<std::filesystem::path>& path,
                                         bool success) {
    on_download_finished(platform_.desktop, config_.display_name, path, success);
  };
}

// Set as soon as an outside page starts loading, so none of its reports gets through; a load
// that fails leaves the page that was shown.
void Program::note_shown_page(const std::string& url) {
  bool service_page = is_service_page(url, app::k_asset_scheme);
  if (media_) media_->on_shown_page(service_page);
  if (service_page) {
    outside_host_.reset();
    return;
  }
  auto page = url::parse(url);
  outside_host_ = page && page->has_host() ? page->host : url;
}

void Program::on_page_load(platform::LoadEvent event, const std::string& url) {
  // The first page's load may start while the window is being made.
  if (event == platform::LoadEvent::committed) {
    if (recovery_) recovery_->on_response();
    return;
  }
  note_shown_page(url);
  if (event == platform::LoadEvent::started && page_watch_) page_watch_->forget();
  if (event == platform::LoadEvent::finished) shown_page_ = url;
  if (event != platform::LoadEvent::finished && recovery_) recovery_->on_load_started(url);
  if (event != platform::LoadEvent::finished) return_home_after_sign_in(url);
  if (event == platform::LoadEvent::redirected) return;
  page_url_ = url;
  rerun_page_scripts(*window_, font_setup_);
  show_bar_title();
  if (media_) media_->on_page_load(event);
  if (event != platform::LoadEvent::finished) return;
  // Back (or a reload) to the loading page once the player was there: nothing would ever move
  // it on, so it moves on by itself.
  if (past_loading_page_ && url == app::k_index_url) window_->navigate(home_.serialize());
  cookies_->on_page_finished();
  recovery_->on_page_finished(url);
  window_control_->on_page_finished();
  auto page = url::parse(url);
  if (!page || !page->has_host() || !cookies::is_cookie_domain(page->host)) return;
  // The region follows the pages the main frame shows, never a frame one of them embeds.
  region_host_update(*settings_, home_, page->host);
  cookies_->save_after_sign_in();
}

void Program::on_web_process_ended(platform::WebProcessEnd why) {
  // Whatever played went with the page: the desktop no longer sees it playing.
  if (media_) media_->on_page_process_ended();
  recovery_->on_web_process_ended(why);
}

// After a sign-in the service lands on its root; the user goes back to where they were. Only
// the main frame's own loads count: a frame the page embeds moves nothing.
void Program::return_home_after_sign_in(const std::string& url) {
  auto page = url::parse(url);
  if (!page || !returns_to_app_root(*page, home_)) return;
  return_home_timer_ = platform_.loop.run_after(k_return_home_delay, [this, home = home_] {
    if (!window_->exists()) return;
    cookies_->jar().has_auth_cookie([this, home](std::expected<bool, std::string> signed_in) {
      if (signed_in && *signed_in) window_->navigate(home.serialize());
    });
  });
}

void Program::on_new_window(const std::string& url) {
  auto plan = plan_new_window(url);
  switch (plan.kind) {
    case NewWindowPlan::Kind::load_in_main:
      window_->navigate(plan.target);
      return;
    case NewWindowPlan::Kind::open_in_browser:
      // Only web addresses get here.
      hand_off(plan.target);
      return;
    case NewWindowPlan::Kind::drop:
      return;
  }
}

bool Program::on_link_activation(const platform::LinkActivation& link) {
  auto decision = decide_link(link);
  switch (decision.kind) {
    case LinkDecision::Kind::stay:
      return false;
    case LinkDecision::Kind::open:
      // The page lets go of the link either way.
      if (!decision.target.starts_with("mailto:")) {
        hand_off(decision.target);
      } else if (auto address = mailto_.on_link(decision.target, platform_.loop.now())) {
        hand_off(*address);
      }
      return true;
    case LinkDecision::Kind::drop:
      return true;
  }
  return true;
}

void Program::hand_off(const std::string& address) {
  if (!hand_off_pace_.admit(platform_.loop.now())) return;
  // A desktop without a handler for it just drops it.
  (void)platform_.desktop.open_uri(address);
}

void Program::on_media_change(const platform::PlayerState& before,
                              const platform::PlayerState& after) {
  if (scrobbler_) scrobbler_->on_media(after);
  auto line = media::now_playing_line(after);
  if (line != now_playing_) {
    now_playing_ = line;
    if (window_->exists()) window_->set_title(line.empty() ? config_.display_name : line);
    if (tray_) tray_->show_playing(line);
  }
  bool enabled = track_notifications_on(settings_->get());
  if (!media::tells_new_track(before, after, focused_, enabled)) {
    // Nothing plays now, or the user looks: the track still waiting is no news.
    if (line.empty() || focused_ || !enabled) track_notices_->drop();
    return;
  }
  std::string body = after.metadata.artists.empty() ? std::string() : after.metadata.artists[0];
  if (!after.metadata.album.empty())
    body += (body.empty() ? "" : " \u2014 ") + after.metadata.album;
  track_notices_->on_new_track({after.metadata.title, std::move(body)});
}

void Program::show_track_notice(const media::TrackNotice& notice) {
  if (focused_ || !track_notifications_on(settings_->get())) return;
  platform::NotificationOptions options;
  options.tag = std::string(k_now_playing_tag);
  // A desktop without notifications still shows the title in the window and the tray.
  (void)platform_.desktop.show_notification(notice.title, notice.body, std::move(options));
}

void Program::start_scrobbling() {
  auto media_now = [this] {
    auto state = media_->state();
    state.position_us = media_->position_now();
    return state;
  };
  auto on_state_changed = [this] {
    if (tray_ && scrobbler_) tray_->show_scrobbling(scrobbler_->on(), settings_->get());
  };
  scrobble::ScrobblerParts parts{
      platform_.loop,    platform_.http,       platform_.secrets,          platform_.desktop,
      platform_.dialogs, std::move(media_now), std::move(on_state_changed)};
  scrobble::ScrobblerConfig config{
      config_.data_dir,
      scrobble::api_root(settings_->get()),
      {config_.version, std::string(service::k_regions[0].company_domain)},
      config_.display_name + "/" + config_.version};
  scrobbler_ = std::make_unique<scrobble::Scrobbler>(std::move(parts), std::move(config));
  scrobbler_->start();
}

PageMessages::Receivers Program::page_message_receivers() {
  return {
      .command =
          [this](ChromeCommand command) {
            if (command_pace_.admit(platform_.loop.now())) perform(command);
          },
      .mail_click =
          [this](const MailtoClick& click) {
            if (auto address = mailto_.on_click(click.href, platform_.loop.now())) {
              hand_off(*address);
            }
          },
      .key_system = [this](const KeySystemRequest& request) { on_key_system_request(request); },
  };
}

void Program::on_key_system_request(const KeySystemRequest& request) {
  // Services ask on every page load; once per start is enough to know.
  if (std::exchange(told_no_key_systems_, true)) return;
  log_line(request.engine_has_encrypted_media ? media::no_module_log_line(request.key_system)
                                              : media::no_key_systems_log_line(request.key_system));
  auto notice = request.engine_has_encrypted_media
                    ? media::no_module_notice(config_.display_name)
                    : media::no_key_systems_notice(config_.display_name);
  // A desktop without notifications still has the log line.
  (void)platform_.desktop.show_notification(notice.title, notice.body);
}

void Program::perform(ChromeCommand command) {
  switch (command) {
    case ChromeCommand::refresh:
      return reload_home();
    case ChromeCommand::close:
      return close_window();
    case ChromeCommand::minimize:
      return window_->command(platform::WindowCommand::minimize);
    case ChromeCommand::maximize:
      return window_->command(window_->is_maximized() ? platform::WindowCommand::unmaximize
                                                      : platform::WindowCommand::maximize);
  }
}

void Program::perform(ViewCommand command) {
  switch (command) {
    case ViewCommand::reload:
    case ViewCommand::reload_bypassing_cache:
      // On an error page a reload is a try of the page that failed, not of the error page.
      if (recovery_->retry_now(false)) return;
      return when_page_answers([this, bypass = command == ViewCommand::reload_bypassing_cache] {
        window_->reload(bypass);
      });
    case ViewCommand::zoom_in:
    case ViewCommand::zoom_out:
    case ViewCommand::zoom_reset: {
      double zoom = next_zoom(window_->zoom(), command);
      window_->set_zoom(zoom);
      window_->evaluate_script(zoom_script(zoom), platform::ScriptWorld::program);
      return;
    }
    case ViewCommand::close_window:
      return close_window();
    case ViewCommand::quit:
      return quit();
  }
}

void Program::close_window() {
  window_control_->hide();
  if (!window_control_->hidden_in_tray()) return;
  if (app::extra_flag(settings_->get(), app::k_tray_notice_key, false)) return;
  // Remembered before it is said: a failed save keeps it in memory, so it is said once a run
  // at worst.
  (void)settings_->update([](app::PersistedSettings& settings) {
    app::set_extra_flag(settings, app::k_tray_notice_key, true);
  });
  auto notice = closed_to_tray_notice(config_.display_name);
  // A desktop without notifications has the tray icon to show for it.
  (void)platform_.desktop.show_notification(notice.title, notice.body);
}

void Program::show_bar_title() {
  if (!window_ || !window_->exists()) return;
  window_->evaluate_script(bar_title_script(bar_title(config_.display_name, page_url_)),
                           platform::ScriptWorld::program);
}

void Program::reload_home() {
  if (recovery_->retry_now(false)) return;
  when_page_answers([this] { window_->navigate(home_.serialize()); });
}

// A hung page takes no reload: it is asked for a sign of life first, and one that gives none
// has its process ended, which loads the player afresh.
void Program::when_page_answers(std::function<void()> then) {
  window_->call_async_script(
      "return true;",
      page_watch_->watch([this, then = std::move(then)](std::expected<bool, std::string>) {
        if (window_->exists()) then();
      }));
}

void Program::end_hung_page() {
  if (!window_->exists()) return;
  log_line("[page] the page did not answer within " + std::to_string(k_page_answer_limit.count()) +
           " s; ending its process");
  window_->end_page_process();
}

void Program::show_window() {
  window_control_->show();
  // Someone looks again: a failure showing is tried again now rather than on its timer.
  recovery_->retry_now(false);
}

void Program::on_tray_action(tray::TrayAction action) {
  using tray::TrayAction;
  switch (action) {
    case TrayAction::show:
      return show_window();
    case TrayAction::start_minimised: {
      // A failed save keeps the change in memory; the file catches up with the next save.
      (void)settings_->update([](app::PersistedSettings& settings) {
        settings.start_minimised = !settings.start_minimised;
      });
      tray_->update_menu(settings_->get());
      bool on = settings_->get().start_minimised;
      // A folder we cannot write leaves the entry as it was; the tick still follows the setting.
      (void)platform_.desktop.set_launch_at_login(on);
      if (!on) show_window();
      return;
    }
    case TrayAction::track_notifications: {
      bool on = !track_notifications_on(settings_->get());
      // A failed save keeps the change in memory; the file catches up with the next save.
      (void)settings_->update([on](app::PersistedSettings& settings) {
        app::set_extra_flag(settings, app::k_track_notifications_key, on);
      });
      return tray_->update_menu(settings_->get());
    }
    case TrayAction::refresh:
      if (window_->exists()) reload_home();
      return;
    case TrayAction::sign_out:
      return sign_out();
    case TrayAction::check_updates:
      return updater_->check_now();
    case TrayAction::scrobble:
      return scrobbler_->toggle();
    case TrayAction::quit:
      return quit();
  }
}

void Program::sign_out() {
  if (!window_->exists()) return;
  cookies_->sign_out([this] {
    // Signing out forgets the region too: home goes back to the configured start page, and
    // the navigation below must not store the preference again.
    clear_host_preference(*settings_);
    home_ = configured_start_;
    sign_out_timer_ = platform_.loop.run_after(cookies::k_sign_out_settle, [this] {
      if (!window_->exists()) return;
      window_->navigate(home_.serialize());
      window_control_->show();
    });
  });
}

void Program::on_second_instance() {
  if (window_control_) show_window();
}

void Program::save_before_ending(std::function<void()> then) {
  // The program ends: no half-written download stays behind in the Downloads folder.
  if (window_->exists()) window_->cancel_downloads();
  if (auto place = window_->place()) {
    auto kept =
        platform::save_window_place(config_.data_dir / platform::k_window_place_file, *place);
    if (!kept) log_line("[window] the window's place was not kept: " + kept.error());
  }
  using Saved = std::expected<void, std::string>;
  std::function<void(Saved)> saved = [then = std::move(then)](Saved outcome) {
    if (!outcome) log_line("[cookies] persist: " + outcome.error());
    then();
  };
  auto bounded = platform::within<Saved>(
      platform_.loop, k_before_quit_limit, std::move(saved),
      std::unexpected("not saved within " + std::to_string(k_before_quit_limit.count()) + " s"));
  if (!window_->exists()) return bounded({});
  cookies_->save(bounded);
}

void Program::quit() {
  if (std::exchange(quitting_, true)) return;
  save_before_ending([this] { shut_down(); });
}

void Program::shut_down() {
  cookies_->stop();
  media_->stop();
  // Hidden, not destroyed: the engine tears a destroyed view down over the next turns of the
  // loop and crashes when the loop ends in the middle of that; the process's end takes the
  // window with it anyway.
  if (window_->exists()) window_->command(platform::WindowCommand::hide);
  tray_->hide();
  platform_.loop.quit(0);
}

bool Program::on_exit_requested() {
  if (!cookies_ || quitting_ || std::exchange(exit_held_off_, true)) return false;
  quitting_ = true;
  save_before_ending([this] { platform_.loop.quit(0); });
  return true;
}

int run(platform::Platform platform, ShellConfig config) {
  Program program(platform, std::move(config));
  platform::RunHooks hooks;
  hooks.setup = [&program] { return program.start(); };
  hooks.on_second_instance = [&program] { program.on_second_instance(); };
  hooks.on_exit_requested = [&program] { return program.on_exit_requested(); };
  return platform.application.run(std::move(hooks));
}

}  // namespace sonalto::shell
