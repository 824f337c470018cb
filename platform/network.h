// Whether the desktop has a network, as its network monitor sees it, and when the machine wakes.
#pragma once

#include <functional>

namespace sonalto::platform {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // `changed` runs on the main thread each time the network comes or goes, with whether one is
  // there now. One watcher; a second call replaces the first.
  virtual void watch(std::function<void(bool available)> changed) = 0;
  // `woke` runs on the main thread each time the machine wakes from sleep, when what waited for
  // the network is worth trying again at once. One watcher; a second call replaces the first.
  virtual void watch_wake(std::function<void()> woke) = 0;
};

}  // namespace sonalto::platform
