/*
 * Runs the GTK application from start to exit code. run() connects to the session bus first,
 * because that decides whether GApplication can enforce a single instance; it then hooks up
 * activation and the exit signals and blocks in g_application_run. The first activation runs the
 * setup hook, later ones report a second start, and a signal quits through the loop unless a hook
 * holds it back.
 */
#include "platform/gtk/application.h"

#include <glib-unix.h>

#include <csignal>

#include "platform/process.h"

namespace sonalto::platform::gtk {

GtkApp::GtkApp(GtkEventLoop& loop, std::string identifier, std::string program)
    : loop_(loop), identifier_(std::move(identifier)), program_(std::move(program)) {}

GtkApp::~GtkApp() {
  // The signal sources carry a pointer to this object, so they must leave the main context before
  // it goes. on_exit_signal returns G_SOURCE_CONTINUE, so their ids are still valid here.
  for (guint source : signal_sources_) {
    g_source_remove(source);
  }
  if (application_) g_object_unref(application_);
  if (bus_) g_object_unref(bus_);
}

int GtkApp::run(RunHooks hooks) {
  assert_main_thread("run");
  hooks_ = std::move(hooks);
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  auto flags = G_APPLICATION_DEFAULT_FLAGS;
  if (!bus_) {
    log_line(std::string("no D-Bus session bus (") + error->message +
             "): running without the single-instance guard and the tray icon");
    g_error_free(error);
    flags = G_APPLICATION_NON_UNIQUE;
  } else {
    // GLib's shared session connection ends the process when the bus goes; the window and the
    // music do not need the bus.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    // The handler gets no pointer to this object: the connection is shared and may outlive it.
    g_signal_connect(bus_, "closed", G_CALLBACK(on_bus_closed), nullptr);
  }
  application_ = gtk_application_new(identifier_.c_str(), flags);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, on_exit_signal, this));
  }
  // Arguments are ours to read; a second start's are ignored, so GApplication sees none.
  char* program = program_.empty() ? nullptr : program_.data();
  char* argv[] = {program, nullptr};
  int status = g_application_run(G_APPLICATION(application_), program ? 1 : 0, argv);
  loop_.mark_ended();
  // An exit code given to the loop wins; GApplication's own status counts only when the loop has
  // none.
  return loop_.exit_code().value_or(status);
}

void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->activated_) {
    if (self->hooks_.on_second_instance) self->hooks_.on_second_instance();
    return;
  }
  // Set before setup runs, so an activation that arrives during setup counts as a second start and
  // does not run setup again.
  self->activated_ = true;
  // Hidden to the tray the program has no visible window, yet it keeps running.
  g_application_hold(G_APPLICATION(self->application_));
  if (self->hooks_.setup) {
    if (auto ready = self->hooks_.setup(); !ready) fault("Failed to setup app: " + ready.error());
  }
}

void GtkApp::on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
  log_line(std::string("[bus] the session bus went away") +
           (error && error->message ? " (" + std::string(error->message) + ")" : "") +
           ": the tray icon and the media controls are gone until Sonalto starts again; the "
           "window and the music go on");
}

gboolean GtkApp::on_exit_signal(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // GLib calls this from the main loop, not in signal context, so the hook may do ordinary work.
  // With no hook, or one that returns false, the program quits with code 0; on true it goes on,
  // and the next signal asks again.
  bool held = self->hooks_.on_exit_requested && self->hooks_.on_exit_requested();
  if (!held) self->loop_.quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace sonalto::platform::gtk
