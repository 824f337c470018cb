/*
 * Supplies the GTK side of the shared desktop services, as a table of toolkit callbacks, and the
 * start-up that precedes it. make_platform sets the program's names, initialises GTK and then
 * constructs GtkPlatform. The services are built first because the window system takes their
 * application and loop.
 */
#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include "platform/process.h"

#include "platform/gio/desktop_services.h"
#include "platform/gtk/token_dialog.h"
#include "platform/gtk/window.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::gtk {
namespace {

gio::Toolkit gtk_toolkit() {
  return {
      .make_application =
          [](const char* identifier, GApplicationFlags flags) {
            return G_APPLICATION(gtk_application_new(identifier, flags));
          },
      .run_loop = {},
      .launch_context =
          [] {
            GdkDisplay* display = gdk_display_get_default();
            // With no display there is no GDK context to ask, so a plain GIO one stands in.
            return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                           : g_app_launch_context_new();
          },
      .show_message =
          [](std::string_view title, std::string_view message) {
            // A string_view need not end in a null, so GTK gets a copy. The "%s" keeps a message
            // such as "50% done" from being read as a format.
            std::string text(message);
            GtkWidget* dialog =
                gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                       GTK_BUTTONS_OK, "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
            // Returns at once: the dialog stays up while the loop runs, and any response destroys
            // it.
            g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(dialog);
          },
      .show_failure =
          [](std::string_view title, std::string_view message) {
            std::string text(message);
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                       GTK_BUTTONS_OK, "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
            // Blocks in a loop of its own until the user answers, so it does not need the main
            // loop to be running. It leaves the dialog alive, hence the destroy after it.
            gtk_dialog_run(GTK_DIALOG(dialog));
            gtk_widget_destroy(dialog);
          },
      .has_theme_icon =
          [](const std::string& name) {
            return gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str()) != FALSE;
          },
  };
}

}  // namespace

GtkPlatform::GtkPlatform(int argc, char** argv, std::string identifier)
    : services_(
          std::make_unique<gio::DesktopServices>(argc, argv, std::move(identifier), gtk_toolkit())),
      windows_(std::make_unique<GtkWindowSystem>(services_->application(), services_->loop())),
      dialogs_(std::make_unique<GtkDialogs>()) {}

// Defaulted here, where the owned types are complete. Members go in reverse order, so the windows
// are gone before the services whose application and loop they were given.
GtkPlatform::~GtkPlatform() = default;

platform::Platform GtkPlatform::platform() {
  return services_->platform(*windows_, *dialogs_);
}

std::unique_ptr<GtkPlatform> make_platform(int argc, char** argv, std::string identifier,
                                           const std::string& display_name) {
  // The window class matches the desktop entry's name, so docks group the window under it.
  g_set_prgname(identifier.c_str());
  g_set_application_name(display_name.c_str());
  // Without a display GTK would warn and end the process with its own code.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    fault(no_display_fault(x11 ? x11 : "", wayland ? wayland : ""));
  }
  return std::make_unique<GtkPlatform>(argc, argv, std::move(identifier));
}

}  // namespace sonalto::platform::gtk
