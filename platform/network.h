// Whether the desktop has a network, as its network monitor sees it.
#pragma once

#include <functional>

namespace sonalto::platform {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // `changed` runs on the main thread each time the network comes or goes, with whether one is
  // there now. One watcher; a second call replaces the first.
  virtual void watch(std::function<void(bool available)> changed) = 0;
};

}  // namespace sonalto::platform
