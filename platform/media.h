// The desktop's media controls (media keys, sound menus, lock screens: an MPRIS player on the
// session bus) and keeping the machine from suspending while music plays.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace sonalto::platform {

enum class PlaybackStatus { stopped, playing, paused };

struct TrackMetadata {
  // An object path naming the track; "/org/mpris/MediaPlayer2/TrackList/NoTrack" for none.
  std::string track_id = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  std::string art_url;
  std::optional<std::int64_t> length_us;

  friend bool operator==(const TrackMetadata&, const TrackMetadata&) = default;
};

// What the player shows. The position is the one at the moment of the update; a client asking
// later reads PlayerSpec::position.
struct PlayerState {
  PlaybackStatus status = PlaybackStatus::stopped;
  TrackMetadata metadata;
  std::int64_t position_us = 0;
  double rate = 1.0;
  bool can_play = false;
  bool can_pause = false;
  bool can_go_next = false;
  bool can_go_previous = false;
  bool can_seek = false;

  friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

// What a media key, a sound menu or any other client asked of the player.
struct PlayerRequest {
  enum class Kind { raise, play, pause, play_pause, stop, next, previous, seek, set_position };
  Kind kind = Kind::play;
  std::int64_t offset_us = 0;  // seek: relative; set_position: absolute
  std::string track_id;        // set_position: the track it is meant for
};

struct PlayerSpec {
  // The player's bus name is "org.mpris.MediaPlayer2." + name.
  std::string name;
  std::string identity;
  std::string desktop_entry;
  // Main thread. A seek's offset arrives already added to the position.
  std::function<void(const PlayerRequest&)> on_request;
  // Where playback is now, in microseconds; the owner carries it forward between updates.
  std::function<std::int64_t()> position;
};

// A published player; dropping it takes it off the bus.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual void update(const PlayerState& state) = 0;
  // Playback jumped (a seek, a new track): clients re-read the position.
  virtual void seeked(std::int64_t position_us) = 0;
};

class Media {
 public:
  virtual ~Media() = default;
  virtual std::expected<std::unique_ptr<MediaPlayer>, std::string> publish_player(
      PlayerSpec spec) = 0;
  // Asks the session not to suspend the machine, or lets it again. Idempotent; a desktop that
  // offers no such request is left alone.
  virtual void set_suspend_inhibited(bool on, std::string_view reason) = 0;
};

}  // namespace sonalto::platform
