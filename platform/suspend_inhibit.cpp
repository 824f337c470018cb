#include "platform/media_rules.h"

#include <algorithm>
#include <cmath>

namespace sonalto::platform {

std::int64_t position_at(const PlayerState& state, std::chrono::microseconds elapsed) {
  double position = static_cast<double>(state.position_us);
  if (state.status == PlaybackStatus::playing) {
    position += static_cast<double>(elapsed.count()) * state.rate;
  }
  auto result = static_cast<std::int64_t>(std::llround(std::max(0.0, position)));
  if (state.metadata.length_us && *state.metadata.length_us > 0) {
    result = std::min(result, *state.metadata.length_us);
  }
  return result;
}

InhibitTracker::Send InhibitTracker::want(bool on) {
  if (!on) refused_ = false;
  wanted_ = on;
  return next();
}

InhibitTracker::Send InhibitTracker::inhibited(std::optional<std::string> token) {
  pending_ = false;
  if (!token) refused_ = true;
  token_ = std::move(token);
  return next();
}

InhibitTracker::Send InhibitTracker::next() {
  if (pending_) return Send::nothing;
  if (wanted_ && !token_ && !refused_) {
    pending_ = true;
    return Send::inhibit;
  }
  if (!wanted_ && token_) {
    released_ = std::move(*token_);
    token_.reset();
    return Send::uninhibit;
  }
  return Send::nothing;
}

}  // namespace sonalto::platform
