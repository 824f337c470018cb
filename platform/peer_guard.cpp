/*
 * Admits socket peers by user id and count, and thins out repeated failure lines by counting those
 * it withholds.
 */
#include "platform/peer_guard.h"

namespace sonalto::platform {

bool admit_peer(std::optional<uid_t> peer_uid, uid_t own_uid, std::size_t connected) {
  return peer_uid && *peer_uid == own_uid && connected < k_max_peers;
}

std::optional<std::string> RepeatLimit::line(std::chrono::steady_clock::time_point now,
                                             std::string text) {
  if (last_ && now - *last_ < interval_) {
    ++left_out_;
    return std::nullopt;
  }
  // Only a written line restarts the interval. At one second, failures at 0, 0.2 and 0.9 s give
  // one line, and the next at 1.0 s reports 2 more.
  last_ = now;
  if (left_out_ > 0) {
    text += " (and " + std::to_string(left_out_) + " more since the last line)";
    left_out_ = 0;
  }
  return text;
}

}  // namespace sonalto::platform
