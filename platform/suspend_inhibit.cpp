/*
 * Decides, one reply at a time, whether to ask for a suspend inhibition or release one. Both calls
 * update the state, then let next() compare what is wanted with what is held.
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
  // With a request in flight nothing else goes out: want(true), then want(false) before the reply,
  // sends the uninhibit only once inhibited() brings the token.
  if (pending_) return Send::nothing;
  if (wanted_ && !token_ && !refused_) {
    pending_ = true;
    return Send::inhibit;
  }
  if (!wanted_ && token_) {
    // A moved-from optional still counts as holding a value, so without the reset the same token
    // would be released again.
    released_ = std::move(*token_);
    token_.reset();
    return Send::uninhibit;
  }
  return Send::nothing;
}

std::string no_inhibition_line(std::string_view error) {
  constexpr std::string_view k_effect = "; the screen may sleep while music plays";
  // No peer at that name, or one without the call: a desktop with neither service.
  constexpr std::string_view k_absent[] = {"ServiceUnknown", "NameHasNoOwner", "UnknownMethod",
                                           "UnknownInterface", "UnknownObject"};
  for (auto name : k_absent) {
    if (error.find(name) != std::string_view::npos) {
      return "[media] no session manager or portal to inhibit suspend" + std::string(k_effect);
    }
  }
  return "[media] the desktop refused to inhibit suspend (" + std::string(error) + ")" +
         std::string(k_effect);
}

}  // namespace sonalto::platform
