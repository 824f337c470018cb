// Who may use a socket the program listens on, and how often a refusal is written down.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace sonalto::platform {

// At most this many peers are connected at once: enough for every process the engine starts.
inline constexpr std::size_t k_max_peers = 64;

// Whether a peer that authenticated as `peer_uid` (none when it told nothing) may connect while
// `connected` others are: only the program's own user, and only below the cap.
bool admit_peer(std::optional<uid_t> peer_uid, uid_t own_uid, std::size_t connected);

// A failure that may repeat as fast as a peer can cause it is written down at most once per
// interval, with the number of repeats left out since the last line.
class RepeatLimit {
 public:
  explicit RepeatLimit(std::chrono::milliseconds interval = std::chrono::seconds(1))
      : interval_(interval) {}

  // The line to write now for one more failure, or none when it falls within the interval.
  std::optional<std::string> line(std::chrono::steady_clock::time_point now, std::string text);

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::size_t left_out_ = 0;
};

}  // namespace sonalto::platform
