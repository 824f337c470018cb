// The desktop's network monitor: GLib's GNetworkMonitor (netlink, NetworkManager or the portal);
// the wake from logind's PrepareForSleep signal on the system bus, when there is one.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "platform/gio/gobject_util.h"
#include "platform/network.h"

namespace sonalto::platform::gio {

class GioNetworkMonitor final : public NetworkMonitor {
 public:
  GioNetworkMonitor() = default;
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;
  ~GioNetworkMonitor() override;
  void watch(std::function<void(bool available)> changed) override;
  void watch_wake(std::function<void()> woke) override;

 private:
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data);
  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data);
  static void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer data);

  std::function<void()> woke_;
  GCancellable* bus_wait_ = nullptr;
  GDBusConnection* system_bus_ = nullptr;
  guint sleep_subscription_ = 0;

  std::function<void(bool)> changed_;
  std::optional<SignalConnection> connection_;
};

}  // namespace sonalto::platform::gio
