// The desktop's media controls for the page: Sonalto's own MPRIS player, fed by what the page's
// media session reports (read while sound plays, and after every change the player asks for),
// and the session kept from suspending while sound plays. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/media.h"
#include "platform/window.h"

namespace sonalto::shell::media {

// How often the page is read while it plays.
inline constexpr std::chrono::milliseconds k_poll_interval{1000};
// How long after a request the page is read again, for the change it made.
inline constexpr std::chrono::milliseconds k_after_request{250};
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
  void on_page_load(platform::LoadEvent event);
  // Off the bus, and the session may suspend again.
  void stop();

  const platform::PlayerState& state() const { return state_; }

 private:
  void on_request(const platform::PlayerRequest& request);
  void read_page();
  void apply(platform::PlayerState state);
  void read_again_after(std::chrono::milliseconds delay);
  void schedule_poll();

  platform::EventLoop& loop_;
  platform::Media& media_;
  platform::Window& window_;
  std::function<void()> raise_;
  std::unique_ptr<platform::MediaPlayer> player_;
  platform::PlayerState state_;
  std::chrono::system_clock::time_point updated_{};
  bool playing_audio_ = false;
  bool reading_ = false;
  bool read_again_ = false;
  platform::TimerId poll_ = 0;
  platform::TimerId follow_up_ = 0;
  // Replies to reads made before a new page started are dropped.
  unsigned page_ = 0;
  // Lets late callbacks see that this object is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sonalto::shell::media
