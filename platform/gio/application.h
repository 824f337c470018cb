// The process as the desktop sees it: the unique application on the session bus, ended by the
// loop or by a signal. The toolkit that draws the windows lends it the few things GIO has not.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "platform/gio/event_loop.h"

namespace sonalto::platform::gio {

// What the GIO parts need from the window toolkit.
struct Toolkit {
  // The application object: the toolkit's own subclass, or a plain GApplication.
  std::function<GApplication*(const char* identifier, GApplicationFlags flags)> make_application;
  // Runs the toolkit's loop until the event loop quits; empty where GApplication runs GLib's.
  std::function<void()> run_loop;
  // A launch context for programs started on the user's behalf (startup notification).
  std::function<GAppLaunchContext*()> launch_context;
  // A message box with an information icon and one OK button; not awaited.
  std::function<void(std::string_view title, std::string_view message)> show_message;
  // A message box with an error icon and one OK button, awaited: a start-up failure is shown
  // before the program ends, for a start from the application menu has no terminal.
  std::function<void(std::string_view title, std::string_view message)> show_failure;
  // Whether the icon theme has an icon of that name.
  std::function<bool(const std::string& name)> has_theme_icon;
};

class GioApp final : public Application {
 public:
  // `identifier` names the application on the session bus; `program` is argv[0].
  GioApp(GioEventLoop& loop, Toolkit toolkit, std::string identifier, std::string program);
  ~GioApp() override;
  GioApp(const GioApp&) = delete;
  GioApp& operator=(const GioApp&) = delete;

  int run(RunHooks hooks) override;

  // Both null until run has started; the bus stays null where there is none.
  GDBusConnection* bus() const { return bus_; }
  GApplication* application() const { return application_; }
  const Toolkit& toolkit() const { return toolkit_; }
  const std::string& identifier() const { return identifier_; }

 private:
  int run_glib_loop();
  int run_toolkit_loop();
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

  GioEventLoop& loop_;
  Toolkit toolkit_;
  std::string identifier_;
  std::string program_;
  RunHooks hooks_;
  bool activated_ = false;
  GDBusConnection* bus_ = nullptr;
  GApplication* application_ = nullptr;
  std::vector<guint> signal_sources_;
  GSocketService* doorbell_ = nullptr;
  // Cancels the doorbell's reads under way when the application goes.
  GCancellable* doorbell_reads_ = nullptr;
};

}  // namespace sonalto::platform::gio
