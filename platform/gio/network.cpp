/*
 * Passes two kinds of system news to the owner's callbacks: changes of network availability from
 * GLib's default monitor, and wakes from logind. Each watch call replaces its callback but sets up
 * its source once, so the static handlers find the monitor through their data pointer and read
 * whichever callback is current. Both watch calls belong on the main thread.
 */
#include "platform/gio/network.h"

#include "platform/gio/event_loop.h"

namespace sonalto::platform::gio {

void GioNetworkMonitor::watch(std::function<void(bool available)> changed) {
  assert_main_thread("network: watch");
  changed_ = std::move(changed);
  // A later call only swaps the callback; a second connection would report each change twice.
  if (connection_) return;
  // The default monitor lives as long as the process; it reports on the main context.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  connection_.emplace(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

GioNetworkMonitor::~GioNetworkMonitor() {
  if (bus_wait_) {
    g_cancellable_cancel(bus_wait_);
    g_object_unref(bus_wait_);
  }
  if (system_bus_) {
    // The subscription carries a plain pointer to this object, and its id means something only on
    // this connection, so it ends before the reference is dropped.
    g_dbus_connection_signal_unsubscribe(system_bus_, sleep_subscription_);
    g_object_unref(system_bus_);
  }
}

void GioNetworkMonitor::watch_wake(std::function<void()> woke) {
  assert_main_thread("network: watch_wake");
  woke_ = std::move(woke);
  // Kept after the request ends, the cancellable also marks that the bus was asked for: later
  // calls, even after a failure, only replace the callback.
  if (bus_wait_) return;
  // Asked without waiting; a machine without a system bus (a container) never reports a wake.
  bus_wait_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SYSTEM, bus_wait_, on_system_bus, this);
}

void GioNetworkMonitor::on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // Cancelled means the monitor is gone: touch nothing of it.
    g_error_free(error);
    return;
  }
  auto* self = static_cast<GioNetworkMonitor*>(data);
  // Takes over the reference from g_bus_get_finish; the destructor drops it.
  self->system_bus_ = bus;
  self->sleep_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, self,
      nullptr);
}

void GioNetworkMonitor::on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*,
                                             const gchar*, const gchar*, GVariant* parameters,
                                             gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  auto* self = static_cast<GioNetworkMonitor*>(data);
  // logind sends true before sleeping and false after resuming, so only false counts as a wake.
  if (!going_to_sleep && self->woke_) self->woke_();
}

void GioNetworkMonitor::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GioNetworkMonitor*>(data);
  if (self->changed_) self->changed_(available != FALSE);
}

}  // namespace sonalto::platform::gio
