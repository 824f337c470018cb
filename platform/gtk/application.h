// The process as the desktop sees it: the unique GtkApplication on the session bus, ended by the
// loop or by a signal.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/gtk/event_loop.h"

namespace sonalto::platform::gtk {

class GtkApp final : public Application {
 public:
  // `identifier` names the application on the session bus; `program` is argv[0].
  GtkApp(GtkEventLoop& loop, std::string identifier, std::string program);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  int run(RunHooks hooks) override;

  // Both null until run has started; the bus stays null where there is none.
  GDBusConnection* bus() const { return bus_; }
  ::GtkApplication* gtk_application() const { return application_; }

 private:
  static void on_activate(GApplication*, gpointer data);
  static gboolean on_exit_signal(gpointer data);
  static void on_bus_closed(GDBusConnection*, gboolean remote_peer_vanished, GError* error,
                            gpointer);
  // Without a session bus a second start reaches the running copy through a socket beside its
  // lock file: the running copy listens, a second start asks it to show its window.
  std::string doorbell_path() const;
  bool ring_running_copy();
  void open_doorbell();
  static gboolean on_doorbell(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer data);
  static void on_doorbell_message(GObject* stream, GAsyncResult* result, gpointer data);

  GtkEventLoop& loop_;
  std::string identifier_;
  std::string program_;
  RunHooks hooks_;
  bool activated_ = false;
  GDBusConnection* bus_ = nullptr;
  ::GtkApplication* application_ = nullptr;
  std::vector<guint> signal_sources_;
  GSocketService* doorbell_ = nullptr;
  // Cancels the doorbell's reads under way when the application goes.
  GCancellable* doorbell_reads_ = nullptr;
};

}  // namespace sonalto::platform::gtk
