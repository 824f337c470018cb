/*
 * Runs a private D-Bus server in place of the session bus for the processes the engine starts.
 * Starting it saves the desktop's bus address once per process, then points the environment
 * variable at the private server. Connections are accepted off the main loop, and each gets a
 * filter that answers a handful of the bus's own calls and turns the rest down. The last two
 * functions use the saved address to give programs launched for the user the desktop's real bus
 * again.
 */
#include "platform/gtk/engine_bus.h"

#include <string_view>

#include "platform/gtk/gobject_util.h"

namespace sonalto::platform::gtk {
namespace {

constexpr const char* k_bus_variable = "DBUS_SESSION_BUS_ADDRESS";
constexpr std::string_view k_bus_name = "org.freedesktop.DBus";

// The desktop's session bus address, as the program found it.
std::string& desktop_bus_address() {
  static std::string address;
  return address;
}

// Tells an address that was saved empty from one that was never saved; in the second case the
// environment has not been changed and is passed on as it is.
bool desktop_bus_address_saved = false;

// Builds the answer a real bus would send, as a new message the caller must unref. Nothing is
// remembered between calls: RequestName grants whatever is asked, and NameHasOwner says no
// whatever the name.
GDBusMessage* reply_to(GDBusMessage* call, const char* peer_name) {
  std::string_view member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
  const char* destination = g_dbus_message_get_destination(call);
  if (destination && k_bus_name == destination) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    if (member == "Hello") {
      // The unique name a client expects from its first call, such as ":1.7".
      g_dbus_message_set_body(reply, g_variant_new("(s)", peer_name));
    } else if (member == "RequestName") {
      g_dbus_message_set_body(reply, g_variant_new("(u)", 1u));  // the primary owner
    } else if (member == "ReleaseName") {
      g_dbus_message_set_body(reply, g_variant_new("(u)", 1u));  // released
    } else if (member == "NameHasOwner") {
      g_dbus_message_set_body(reply, g_variant_new("(b)", FALSE));
    } else if (member == "ListNames" || member == "ListActivatableNames") {
      // A null builder for "as" makes an empty array.
      g_dbus_message_set_body(reply, g_variant_new("(as)", nullptr));
    } else if (member == "AddMatch" || member == "RemoveMatch") {
      // An empty reply.
    } else {
      // The reply prepared above is dropped for an error. GetNameOwner, for one, ends here and
      // learns that the name has no owner.
      g_object_unref(reply);
      return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.NameHasNoOwner",
                                             "nobody is on this bus");
    }
    return reply;
  }
  return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.ServiceUnknown",
                                         "nobody is on this bus");
}

}  // namespace

std::expected<std::unique_ptr<EngineBus>, std::string> EngineBus::start() {
  auto bus = std::make_unique<EngineBus>();
  char* guid = g_dbus_generate_guid();
  // The server picks a fresh socket name inside this directory, so the address clients need is
  // read back from it further down.
  std::string listen = std::string("unix:tmpdir=") + g_get_tmp_dir();
  GError* error = nullptr;
  // Each new connection is taken on the thread that accepted it, and every message on GDBus's
  // worker thread: a web process waiting for its bus never waits for the main loop.
  bus->server_ = g_dbus_server_new_sync(listen.c_str(), G_DBUS_SERVER_FLAGS_RUN_IN_THREAD, guid,
                                        nullptr, nullptr, &error);
  g_free(guid);
  if (!bus->server_) return std::unexpected("engine bus: " + take_error(error));
  // Connected before the server starts, so that the first connection cannot arrive unhandled.
  g_signal_connect(bus->server_, "new-connection", G_CALLBACK(on_new_connection), bus.get());
  g_dbus_server_start(bus->server_);

  // A second start would otherwise find the first private bus in the variable and save that as the
  // desktop's.
  if (!desktop_bus_address_saved) {
    const char* address = g_getenv(k_bus_variable);
    desktop_bus_address() = address ? address : "";
    desktop_bus_address_saved = true;
  }
  // Read when the engine starts a process. The program's own connection to the desktop's bus
  // is made before this and kept for its whole life.
  g_setenv(k_bus_variable, g_dbus_server_get_client_address(bus->server_), TRUE);
  return bus;
}

EngineBus::~EngineBus() {
  // Stopped before the peers are closed, so no more are accepted while the list is emptied.
  if (server_) {
    g_dbus_server_stop(server_);
    g_object_unref(server_);
  }
  std::lock_guard lock(mutex_);
  for (GDBusConnection* peer : peers_) {
    g_dbus_connection_close(peer, nullptr, nullptr, nullptr);
    g_object_unref(peer);
  }
}

gboolean EngineBus::on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
  auto* self = static_cast<EngineBus*>(data);
  std::lock_guard lock(self->mutex_);
  // Peers that hung up are dropped whenever a new one arrives, which keeps the list from growing
  // with each finished process.
  std::erase_if(self->peers_, [](GDBusConnection* peer) {
    if (!g_dbus_connection_is_closed(peer)) return false;
    g_object_unref(peer);
    return true;
  });
  // With the counter at 7 the name is ":1.7" and the next peer gets ":1.8". The filter owns the
  // string and deletes it when it is removed.
  auto* name = new std::string(":1." + std::to_string(self->next_peer_++));
  g_dbus_connection_add_filter(connection, on_message, name, [](gpointer peer_name) {
    delete static_cast<std::string*>(peer_name);
  });
  self->peers_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
  // TRUE claims the connection. GDBus handles no incoming message before this handler returns, so
  // the filter sees the very first one.
  return TRUE;
}

GDBusMessage* EngineBus::on_message(GDBusConnection* connection, GDBusMessage* message,
                                    gboolean incoming, gpointer data) {
  // Filters also see what is sent, the replies below included; swallowing those would leave the
  // peer without an answer.
  if (!incoming) return message;
  if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GDBusMessage* reply = reply_to(message, static_cast<std::string*>(data)->c_str());
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(reply);
  }
  // The filter owns the message it is given. Returning null marks it as consumed, so GDBus does no
  // handling of its own.
  g_object_unref(message);
  return nullptr;
}

// Returns a copy of the environment that the caller frees with g_strfreev; the process's own
// variables stay as they are.
char** desktop_environment() {
  char** environment = g_get_environ();
  if (!desktop_bus_address_saved) return environment;
  if (desktop_bus_address().empty()) return g_environ_unsetenv(environment, k_bus_variable);
  return g_environ_setenv(environment, k_bus_variable, desktop_bus_address().c_str(), TRUE);
}

void give_desktop_bus(GAppLaunchContext* context) {
  if (!desktop_bus_address_saved) return;
  if (desktop_bus_address().empty()) {
    g_app_launch_context_unsetenv(context, k_bus_variable);
  } else {
    g_app_launch_context_setenv(context, k_bus_variable, desktop_bus_address().c_str());
  }
}

}  // namespace sonalto::platform::gtk
