// When a new track is told in a notification: only once it has stayed a moment, and never more
// often than a person can read them. A page that changes its title thousands of times a second
// then costs the desktop a notification every few seconds at most.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_loop.h"

namespace sonalto::shell::media {

// A track is told once it has played this long without another taking its place.
inline constexpr std::chrono::milliseconds k_track_settle{1000};
// Two notifications of tracks are at least this far apart.
inline constexpr std::chrono::seconds k_track_notice_gap{4};

// When the notice of a track that started at `track_started` is due, the last notice having
// been shown at `last_notice` (none yet: none).
std::chrono::steady_clock::time_point track_notice_due(
    std::chrono::steady_clock::time_point track_started,
    std::optional<std::chrono::steady_clock::time_point> last_notice);

struct TrackNotice {
  std::string title, body;
};

// Holds the latest new track until its notice is due, then hands it to `show`. A newer track
// takes the place of one still waiting. Main thread only.
class TrackNotices {
 public:
  TrackNotices(platform::EventLoop& loop, std::function<void(const TrackNotice&)> show)
      : loop_(loop), show_(std::move(show)) {}
  TrackNotices(const TrackNotices&) = delete;
  TrackNotices& operator=(const TrackNotices&) = delete;

  void on_new_track(TrackNotice notice);
  // The waiting track is no news any more (playback stopped, the user looks at the window).
  void drop() { timer_.cancel(); }

 private:
  void schedule(std::chrono::steady_clock::time_point due);

  platform::EventLoop& loop_;
  std::function<void(const TrackNotice&)> show_;
  TrackNotice waiting_;
  std::chrono::steady_clock::time_point started_{};
  std::optional<std::chrono::steady_clock::time_point> last_shown_;
  platform::Timer timer_;
};

}  // namespace sonalto::shell::media
