#include "platform/gio/engine_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gio/gobject_util.h"
#include "platform/process.h"

namespace sonalto::platform::gio {
namespace {

constexpr const char* k_bus_variable = "DBUS_SESSION_BUS_ADDRESS";
constexpr std::string_view k_bus_name = "org.freedesktop.DBus";
// The folder of the socket, in the user's runtime folder.
constexpr std::string_view k_socket_folder = "sonalto-engine-bus";

// A folder only this user may enter: a socket file there is out of other users' reach whatever
// its own mode. The runtime folder is the user's own (GLib falls back to the cache folder where
// the session names none).
std::expected<std::filesystem::path, std::string> private_socket_folder() {
  std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / k_socket_folder;
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return std::unexpected(folder.string() + " is not a folder of this user's own");
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  return folder;
}

// The desktop's session bus address, as the program found it.
std::string& desktop_bus_address() {
  static std::string address;
  return address;
}

bool desktop_bus_address_saved = false;

// Variables set for the engine alone, with the value each had before (none: unset).
std::vector<std::pair<std::string, std::optional<std::string>>>& engine_variables() {
  static std::vector<std::pair<std::string, std::optional<std::string>>> variables;
  return variables;
}

GDBusMessage* reply_to(GDBusMessage* call, const char* peer_name) {
  std::string_view member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
  const char* destination = g_dbus_message_get_destination(call);
  if (destination && k_bus_name == destination) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    if (member == "Hello") {
      g_dbus_message_set_body(reply, g_variant_new("(s)", peer_name));
    } else if (member == "RequestName") {
      g_dbus_message_set_body(reply, g_variant_new("(u)", 1u));  // the primary owner
    } else if (member == "ReleaseName") {
      g_dbus_message_set_body(reply, g_variant_new("(u)", 1u));  // released
    } else if (member == "NameHasOwner") {
      g_dbus_message_set_body(reply, g_variant_new("(b)", FALSE));
    } else if (member == "ListNames" || member == "ListActivatableNames") {
      g_dbus_message_set_body(reply, g_variant_new("(as)", nullptr));
    } else if (member == "AddMatch" || member == "RemoveMatch") {
      // An empty reply.
    } else {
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
  // A socket file, not an abstract one: those have no permissions, and any user could connect.
  auto folder = private_socket_folder();
  if (!folder) return std::unexpected("engine bus: " + folder.error());
  char* escaped = g_dbus_address_escape_value(folder->c_str());
  std::string listen = std::string("unix:dir=") + escaped;
  g_free(escaped);
  // Only this user's processes, by the credentials the kernel vouches for.
  GDBusAuthObserver* observer = g_dbus_auth_observer_new();
  g_signal_connect(observer, "allow-mechanism", G_CALLBACK(on_allow_mechanism), nullptr);
  g_signal_connect(observer, "authorize-authenticated-peer",
                   G_CALLBACK(on_authorize_authenticated_peer), bus.get());
  char* guid = g_dbus_generate_guid();
  GError* error = nullptr;
  // Each new connection is taken on the thread that accepted it, and every message on GDBus's
  // worker thread: a web process waiting for its bus never waits for the main loop.
  bus->server_ = g_dbus_server_new_sync(listen.c_str(), G_DBUS_SERVER_FLAGS_RUN_IN_THREAD, guid,
                                        observer, nullptr, &error);
  g_free(guid);
  g_object_unref(observer);
  if (!bus->server_) return std::unexpected("engine bus: " + take_error(error));
  g_signal_connect(bus->server_, "new-connection", G_CALLBACK(on_new_connection), bus.get());
  g_dbus_server_start(bus->server_);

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

void EngineBus::forget_closed_peers() {
  std::erase_if(peers_, [](GDBusConnection* peer) {
    if (!g_dbus_connection_is_closed(peer)) return false;
    g_object_unref(peer);
    return true;
  });
}

void EngineBus::log_refusal(const std::string& why) {
  if (auto line = refusals_.line(std::chrono::steady_clock::now(),
                                 "[media] the engine's bus refused a connection: " + why)) {
    log_line(*line);
  }
}

// The kernel's word on who connected; a peer cannot claim another user through it.
gboolean EngineBus::on_allow_mechanism(GDBusAuthObserver*, const char* mechanism, gpointer) {
  return mechanism && std::string_view(mechanism) == "EXTERNAL";
}

gboolean EngineBus::on_authorize_authenticated_peer(GDBusAuthObserver*, GIOStream*,
                                                    GCredentials* credentials, gpointer data) {
  auto* self = static_cast<EngineBus*>(data);
  std::optional<uid_t> uid;
  if (credentials) {
    GError* error = nullptr;
    uid_t user = g_credentials_get_unix_user(credentials, &error);
    if (error) {
      g_error_free(error);
    } else {
      uid = user;
    }
  }
  std::lock_guard lock(self->mutex_);
  self->forget_closed_peers();
  if (admit_peer(uid, ::getuid(), self->peers_.size())) return TRUE;
  self->log_refusal(uid && *uid != ::getuid() ? "user " + std::to_string(*uid) + " is not ours"
                    : uid ? std::to_string(k_max_peers) + " peers are connected already"
                          : "the peer did not say who it is");
  return FALSE;
}

gboolean EngineBus::on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
  auto* self = static_cast<EngineBus*>(data);
  std::lock_guard lock(self->mutex_);
  self->forget_closed_peers();
  // Peers authorised at the same moment may all get this far.
  if (self->peers_.size() >= k_max_peers) {
    self->log_refusal(std::to_string(k_max_peers) + " peers are connected already");
    return FALSE;
  }
  auto* name = new std::string(":1." + std::to_string(self->next_peer_++));
  g_dbus_connection_add_filter(connection, on_message, name, [](gpointer peer_name) {
    delete static_cast<std::string*>(peer_name);
  });
  self->peers_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
  return TRUE;
}

GDBusMessage* EngineBus::on_message(GDBusConnection* connection, GDBusMessage* message,
                                    gboolean incoming, gpointer data) {
  if (!incoming) return message;
  if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GDBusMessage* reply = reply_to(message, static_cast<std::string*>(data)->c_str());
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(reply);
  }
  g_object_unref(message);
  return nullptr;
}

void set_engine_variable(const char* name, const std::string& value) {
  const char* before = g_getenv(name);
  engine_variables().emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  g_setenv(name, value.c_str(), TRUE);
}

char** desktop_environment() {
  char** environment = g_get_environ();
  for (const auto& [name, before] : engine_variables()) {
    environment = before ? g_environ_setenv(environment, name.c_str(), before->c_str(), TRUE)
                         : g_environ_unsetenv(environment, name.c_str());
  }
  if (!desktop_bus_address_saved) return environment;
  if (desktop_bus_address().empty()) return g_environ_unsetenv(environment, k_bus_variable);
  return g_environ_setenv(environment, k_bus_variable, desktop_bus_address().c_str(), TRUE);
}

void give_desktop_bus(GAppLaunchContext* context) {
  for (const auto& [name, before] : engine_variables()) {
    if (before) {
      g_app_launch_context_setenv(context, name.c_str(), before->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  if (!desktop_bus_address_saved) return;
  if (desktop_bus_address().empty()) {
    g_app_launch_context_unsetenv(context, k_bus_variable);
  } else {
    g_app_launch_context_setenv(context, k_bus_variable, desktop_bus_address().c_str());
  }
}

}  // namespace sonalto::platform::gio
