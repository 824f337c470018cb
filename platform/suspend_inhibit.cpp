/*
 * Both entry points record a fact and let next() compare the want with the token, so at most one
 * inhibit request is in flight.
 */
#include "platform/suspend_inhibit.h"

namespace sonalto::platform {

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
  // A token that arrives after the want went off is released at once.
  if (!wanted_ && token_) {
    released_ = std::move(*token_);
    token_.reset();
    return Send::uninhibit;
  }
  return Send::nothing;
}

}  // namespace sonalto::platform
