#include "platform/gio/application.h"

#include <gio/gunixsocketaddress.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/gio/gobject_util.h"
#include "platform/peer_guard.h"
#include "platform/process.h"

namespace sonalto::platform::gio {
namespace {

// Beside the lock file in the data folder.
constexpr const char* k_doorbell_file = "instance.sock";
// The one thing a second start says.
constexpr std::string_view k_show_message = "show";
constexpr guint k_doorbell_timeout_seconds = 2;

struct DoorbellRead {
  GioApp* app;
  GSocketConnection* connection;
  char buffer[16];
};

}  // namespace

GioApp::GioApp(GioEventLoop& loop, Toolkit toolkit, std::string identifier, std::string program)
    : loop_(loop),
      toolkit_(std::move(toolkit)),
      identifier_(std::move(identifier)),
      program_(std::move(program)) {}

GioApp::~GioApp() {
  if (doorbell_) {
    g_socket_service_stop(doorbell_);
    g_socket_listener_close(G_SOCKET_LISTENER(doorbell_));
    g_object_unref(doorbell_);
    std::error_code ignored;  // a socket file left behind is replaced by the next start
    std::filesystem::remove(doorbell_path(), ignored);
  }
  if (doorbell_reads_) {
    g_cancellable_cancel(doorbell_reads_);
    g_object_unref(doorbell_reads_);
  }
  for (guint source : signal_sources_) {
    g_source_remove(source);
  }
  if (application_) g_object_unref(application_);
  if (bus_) g_object_unref(bus_);
}

int GioApp::run(RunHooks hooks) {
  assert_main_thread("run");
  hooks_ = std::move(hooks);
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  auto flags = G_APPLICATION_DEFAULT_FLAGS;
  if (!bus_) {
    // The lock file still keeps to one copy; what needs the bus is gone for this run.
    log_line(std::string("[bus] no session bus (") + error->message +
             "): no tray icon, media controls or notifications this run; the lock file in the "
             "data folder still keeps Sonalto to one copy");
    g_error_free(error);
    if (ring_running_copy()) {
      log_line(
          "[instance] already running: asked the running copy to show its window; this "
          "copy ends");
      return 0;
    }
    flags = G_APPLICATION_NON_UNIQUE;
  } else {
    // GLib's shared session connection ends the process when the bus goes; the window and the
    // music do not need the bus.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    g_signal_connect(bus_, "closed", G_CALLBACK(on_bus_closed), nullptr);
  }
  application_ = toolkit_.make_application(identifier_.c_str(), flags);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, on_exit_signal, this));
  }
  int status = toolkit_.run_loop ? run_toolkit_loop() : run_glib_loop();
  loop_.mark_ended();
  return loop_.exit_code().value_or(status);
}

int GioApp::run_glib_loop() {
  // Arguments are ours to read; a second start's are ignored, so GApplication sees none.
  char* program = program_.empty() ? nullptr : program_.data();
  char* argv[] = {program, nullptr};
  return g_application_run(application_, program ? 1 : 0, argv);
}

int GioApp::run_toolkit_loop() {
  // What g_application_run does before its loop: a second copy hands over to the first and ends.
  GError* error = nullptr;
  if (!g_application_register(application_, nullptr, &error)) {
    log_line("[instance] the application could not register on the bus: " + take_error(error));
    return 1;
  }
  g_application_activate(application_);
  if (g_application_get_is_remote(application_)) {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    return 0;
  }
  if (!loop_.exit_code()) toolkit_.run_loop();
  return 0;
}

void GioApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GioApp*>(data);
  if (self->activated_) {
    if (self->hooks_.on_second_instance) self->hooks_.on_second_instance();
    return;
  }
  self->activated_ = true;
  // Hidden to the tray the program has no visible window, yet it keeps running.
  g_application_hold(self->application_);
  if (self->hooks_.setup) {
    if (auto ready = self->hooks_.setup(); !ready) {
      const std::string line = "Failed to setup app: " + ready.error();
      log_line(line);
      if (self->toolkit_.show_failure) {
        const std::string name = g_get_application_name() ? g_get_application_name() : "";
        self->toolkit_.show_failure(name, name + " could not start.\n\n" + ready.error());
      }
      ::_exit(101);
    }
  }
  // A copy that found another one running ends here and must not take its doorbell.
  if (!self->loop_.exit_code()) self->open_doorbell();
}

std::string GioApp::doorbell_path() const {
  return (std::filesystem::path(g_get_user_data_dir()) / identifier_ / k_doorbell_file).string();
}

bool GioApp::ring_running_copy() {
  GSocketAddress* address = g_unix_socket_address_new(doorbell_path().c_str());
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, k_doorbell_timeout_seconds);
  // No socket, or nobody listening on it: no copy to hand over to, and the lock decides.
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  bool rung = false;
  if (connection) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    rung = g_output_stream_write_all(out, k_show_message.data(), k_show_message.size(), nullptr,
                                     nullptr, nullptr) &&
           g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(client);
  g_object_unref(address);
  return rung;
}

void GioApp::open_doorbell() {
  std::string path = doorbell_path();
  // We hold the data folder's lock, so a socket file there is one a crashed copy left.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  bool listening =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    log_line("[instance] a second start cannot reach this copy without a session bus: " +
             std::string(error->message));
    g_error_free(error);
    g_object_unref(service);
    return;
  }
  // Owner-only, though the data folder is already.
  (void)::chmod(path.c_str(), 0600);
  doorbell_ = service;
  doorbell_reads_ = g_cancellable_new();
  g_signal_connect(service, "incoming", G_CALLBACK(on_doorbell), this);
  g_socket_service_start(service);
}

gboolean GioApp::on_doorbell(GSocketService*, GSocketConnection* connection, GObject*,
                             gpointer data) {
  auto* self = static_cast<GioApp*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  // Only this user's processes, by the credentials the kernel vouches for.
  std::optional<uid_t> uid;
  if (GCredentials* credentials = g_socket_get_credentials(socket, nullptr)) {
    uid_t user = g_credentials_get_unix_user(credentials, nullptr);
    if (user != static_cast<uid_t>(-1)) uid = user;
    g_object_unref(credentials);
  }
  if (!admit_peer(uid, ::getuid(), 0)) {
    log_line("[instance] refused a connection from another user");
    return TRUE;
  }
  // A peer that never finishes its message is dropped.
  g_socket_set_timeout(socket, k_doorbell_timeout_seconds);
  auto* read = new DoorbellRead{self, G_SOCKET_CONNECTION(g_object_ref(connection)), {}};
  g_input_stream_read_all_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), read->buffer,
                                sizeof read->buffer, G_PRIORITY_DEFAULT, self->doorbell_reads_,
                                on_doorbell_message, read);
  return TRUE;
}

void GioApp::on_doorbell_message(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<DoorbellRead*>(data);
  gsize count = 0;
  GError* error = nullptr;
  bool whole = g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &count, &error);
  // Cancelled: the application is going, and `read->app` with it.
  bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  bool show = whole && !cancelled && std::string_view(read->buffer, count) == k_show_message;
  g_object_unref(read->connection);
  GioApp* self = read->app;
  delete read;
  if (show && self->hooks_.on_second_instance) self->hooks_.on_second_instance();
}

void GioApp::on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
  log_line(std::string("[bus] the session bus went away") +
           (error && error->message ? " (" + std::string(error->message) + ")" : "") +
           ": the tray icon and the media controls are gone until Sonalto starts again; the "
           "window and the music go on");
}

gboolean GioApp::on_exit_signal(gpointer data) {
  auto* self = static_cast<GioApp*>(data);
  bool held = self->hooks_.on_exit_requested && self->hooks_.on_exit_requested();
  if (!held) self->loop_.quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace sonalto::platform::gio
