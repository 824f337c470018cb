// What the restore, the capture and the sign-out share: the fingerprint of the set last written
// or restored, and the pause that keeps saves away from a jar being changed.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
  // Replaces the fingerprint and gives the one it replaced; nothing when it is unchanged. In one
  // step, so that two saves of the same set never both write.
  std::optional<std::string> exchange_if_changed(const std::string& fingerprint) {
    std::lock_guard lock(mutex_);
    if (fingerprint_ == fingerprint) return std::nullopt;
    return std::exchange(fingerprint_, fingerprint);
  }
  // Puts back the fingerprint a failed write replaced, so that the next save tries again; unless
  // another save has moved it on since.
  void restore_after_failed_write(const std::string& attempted, std::string previous) {
    std::lock_guard lock(mutex_);
    if (fingerprint_ == attempted) fingerprint_ = std::move(previous);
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
