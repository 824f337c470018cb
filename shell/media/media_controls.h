// The desktop's media controls for the page: Sonalto's own MPRIS player, fed by the media state
// the page reports whenever it changes, and the session kept from suspending while sound plays.
// The player's position lives here, carried forward on the loop's monotonic clock. Main thread
// only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/json.h"
#include "platform/media.h"
#include "platform/window.h"

namespace sonalto::shell::media {

// The bus name's last part: org.mpris.MediaPlayer2.sonalto.
inline constexpr std::string_view k_player_name = "sonalto";
inline constexpr std::string_view k_inhibit_reason = "Playing music";

class MediaControls {
 public:
  MediaControls(platform::EventLoop& loop, platform::Media& media, platform::Window& window,
                std::function<void()> raise)
      : loop_(loop), media_(media), window_(window), raise_(std::move(raise)) {}
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;
  ~MediaControls();

  // Puts the player on the bus.
  platform::Result start(const std::string& identity, const std::string& desktop_entry);
  void on_playing_audio_changed(bool playing);
  // A new page has no media until it reports some.
  void on_page_load(platform::LoadEvent event);
  // The page's process ended, and whatever played went with it.
  void on_page_process_ended();
  // Whether the window shows one of the service's pages. Another site's page plays in the
  // window, not on the desktop's controls: its reports are dropped.
  void on_shown_page(bool service_page) { outside_page_ = !service_page; }
  // The page's media script reported a change.
  void on_page_report(const json::Value& report);
  // Off the bus, and the session may suspend again.
  void stop();
  // Wraps the answer of each script the controls run in the page: how a hung page is noticed.
  void watch_answers(
      std::function<platform::Window::TruthDone(platform::Window::TruthDone)> watch) {
    watch_ = std::move(watch);
  }
  // Told each change of what the player shows, with the state before it.
  void on_change(
      std::function<void(const platform::PlayerState& before, const platform::PlayerState& after)>
          changed) {
    changed_ = std::move(changed);
  }

  const platform::PlayerState& state() const { return state_; }
  // Where playback is now.
  std::int64_t position_now();

 private:
  void on_request(const platform::PlayerRequest& request);
  void apply(platform::PlayerState state);

  platform::EventLoop& loop_;
  platform::Media& media_;
  platform::Window& window_;
  std::function<void()> raise_;
  std::function<platform::Window::TruthDone(platform::Window::TruthDone)> watch_;
  std::unique_ptr<platform::MediaPlayer> player_;
  platform::PlayerState state_;
  // When state_ was taken, on the loop's clock.
  std::chrono::steady_clock::time_point updated_{};
  bool playing_audio_ = false;
  bool outside_page_ = false;
  // Shared with the page actions under way, which may answer after this object is gone.
  std::shared_ptr<bool> told_action_failed_ = std::make_shared<bool>(false);
  std::function<void(const platform::PlayerState&, const platform::PlayerState&)> changed_;
};

}  // namespace sonalto::shell::media
