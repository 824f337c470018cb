// The desktop's network monitor: GLib's GNetworkMonitor (netlink, NetworkManager or the portal).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "platform/gio/gobject_util.h"
#include "platform/network.h"

namespace sonalto::platform::gio {

class GioNetworkMonitor final : public NetworkMonitor {
 public:
  void watch(std::function<void(bool available)> changed) override;

 private:
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data);

  std::function<void(bool)> changed_;
  std::optional<SignalConnection> connection_;
};

}  // namespace sonalto::platform::gio
