// What the restore, the capture and the sign-out share: the fingerprint of the set last written
// or restored, and the pause that keeps saves away from a jar being changed.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"

namespace sonalto::cookies {

class CookieState {
 public:
  std::string last_saved() const {
    std::lock_guard lock(mutex_);
    return fingerprint_;
  }
  void set_last_saved(std::string fingerprint) {
    std::lock_guard lock(mutex_);
    fingerprint_ = std::move(fingerprint);
  }
  // Replaces the fingerprint and says whether it changed, in one step.
  bool exchange_if_changed(const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    if (fingerprint_ == fingerprint) return false;
    fingerprint_ = fingerprint;
    return true;
  }

  std::atomic<bool> paused{false};

 private:
  mutable std::mutex mutex_;
  std::string fingerprint_;  // holds cookie values: never log it
};

inline std::shared_ptr<CookieState> cookie_state(const App& app) {
  return app.singleton<CookieState>();
}

}  // namespace sonalto::cookies
