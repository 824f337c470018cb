// The application handle: a cheap, copyable reference to the platform, the state the program
// manages by type, and the application-wide events. Workers hold clones of it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/platform.h"

namespace sonalto {

class App {
 public:
  // Listeners get the handle they were called through, so they need not hold one of their own
  // (which would keep the application alive from inside itself).
  using Listener = std::function<void(const App& app, const json::Value& payload)>;

  explicit App(std::shared_ptr<platform::Platform> platform);

  platform::Platform& platform() const { return *shared_->platform; }

  // Registers a value under its type; false when one is already there.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->states.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered under T, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(shared_->state_mutex);
    auto found = shared_->states.find(std::type_index(typeid(T)));
    if (found == shared_->states.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  // The value registered under T, made on first use.
  template <class T>
  std::shared_ptr<T> singleton() const {
    std::lock_guard lock(shared_->state_mutex);
    auto& slot = shared_->states[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  void listen(std::string event, Listener listener);
  // Calls every listener of the event on this thread.
  void emit(std::string_view event, const json::Value& payload) const;

 private:
  struct Shared {
    std::shared_ptr<platform::Platform> platform;
    mutable std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    mutable std::mutex listener_mutex;
    std::vector<std::pair<std::string, Listener>> listeners;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace sonalto
