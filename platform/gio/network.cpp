#include "platform/gio/network.h"

#include "platform/gio/event_loop.h"

namespace sonalto::platform::gio {

void GioNetworkMonitor::watch(std::function<void(bool available)> changed) {
  assert_main_thread("network: watch");
  changed_ = std::move(changed);
  if (connection_) return;
  // The default monitor lives as long as the process; it reports on the main context.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  connection_.emplace(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GioNetworkMonitor::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GioNetworkMonitor*>(data);
  if (self->changed_) self->changed_(available != FALSE);
}

}  // namespace sonalto::platform::gio
