/*
 * Delivers events synchronously on the emitting thread, from one listener list that the copies of
 * a handle share under a mutex.
 */
#include "platform/app.h"

namespace sonalto {

App::App(std::shared_ptr<platform::Platform> platform) : shared_(std::make_shared<Shared>()) {
  shared_->platform = std::move(platform);
}

void App::listen(std::string event, Listener listener) {
  std::lock_guard lock(shared_->listener_mutex);
  shared_->listeners.emplace_back(std::move(event), std::move(listener));
}

void App::emit(std::string_view event, const json::Value& payload) const {
  // Matching listeners are copied and called after the lock is released, so one may call listen or
  // emit without deadlocking. A listener added meanwhile misses this event.
  std::vector<Listener> matching;
  {
    std::lock_guard lock(shared_->listener_mutex);
    for (const auto& [name, listener] : shared_->listeners) {
      if (name == event) matching.push_back(listener);
    }
  }
  for (const auto& listener : matching) {
    listener(*this, payload);
  }
}

}  // namespace sonalto
