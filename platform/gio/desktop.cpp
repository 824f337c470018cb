/*
 * Opens links, shows notifications and message boxes, sets launch at login, answers questions
 * about folders and fonts, and restarts the program. Notifications carry state from one call to
 * the next: show_notification sends its request without waiting, on_notified files the id the
 * server answers with, and on_notification_signal looks that id up when a button is pressed and
 * forgets it when the notification closes. Opening a link and restarting both start another
 * program, so each hands over the desktop's environment instead of the one changed for the engine.
 */
#include "platform/gio/desktop.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/autostart.h"
#include "platform/gio/engine_bus.h"
#include "platform/gio/gobject_util.h"
#include "updater/program_file.h"

namespace sonalto::platform::gio {

using namespace std::string_literals;

// The path of the running program is looked up once, here. A failed lookup is kept as an error and
// comes out later, from restart or from set_launch_at_login(true).
GioDesktop::GioDesktop(const GioApp& application, std::string identifier,
                       std::vector<std::string> args)
    : application_(application),
      identifier_(std::move(identifier)),
      args_(std::move(args)),
      executable_(updater::running_program_file()) {}

Result GioDesktop::open_uri(std::string_view uri) {
  GError* error = nullptr;
  // GIO wants a terminated string, which a string_view does not promise.
  std::string target(uri);
  GAppLaunchContext* context = application_.toolkit().launch_context();
  // The launched program would otherwise inherit our environment, where the session bus address
  // may be that of the engine's private bus, on which no desktop service answers.
  give_desktop_bus(context);
  bool launched = g_app_info_launch_default_for_uri(target.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) return std::unexpected(take_error(error));
  return {};
}

// Cancelling does not run the callbacks on the spot: each pending Notify call still ends in
// on_notified, which sees the cancellation and leaves before it touches this object. The signal
// subscription carries a bare `this`, so it has to go here too.
GioDesktop::~GioDesktop() {
  g_cancellable_cancel(calls_);
  g_object_unref(calls_);
  if (subscription_) g_dbus_connection_signal_unsubscribe(subscribed_bus_, subscription_);
  if (subscribed_bus_) g_object_unref(subscribed_bus_);
}

namespace {

// What a notification call needs when its answer comes: where to note the id.
struct PendingNotification {
  // Not owned, and valid only while the call has not been cancelled.
  GioDesktop* desktop;
  std::string tag;
  std::function<void(const std::string&)> on_action;
};

}  // namespace

Result GioDesktop::show_notification(std::string_view title, std::string_view body,
                                     NotificationOptions options) {
  GDBusConnection* bus = application_.bus();
  if (!bus) return std::unexpected("no session bus"s);
  // Subscribed once, at the first notification with buttons, and before Notify is sent so that no
  // press is missed. The bus gets a reference of its own because the destructor must unsubscribe
  // on the same connection.
  if (!options.actions.empty() && !subscription_) {
    subscribed_bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    subscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
        "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_signal,
        this, nullptr);
  }
  // The g_variant_new call below consumes both builders, so neither is cleared here.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier_.c_str()));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The protocol wants one flat list, id and label in turn: the actions {"next", "Next"} and
  // {"stop", "Stop"} become "next", "Next", "stop", "Stop".
  for (const auto& [id, label] : options.actions) {
    g_variant_builder_add(&actions, "s", id.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  // Zero asks for a new notification. If the tag's last one got id 7, sending 7 makes the server
  // replace it in place.
  guint32 replaces = 0;
  if (auto shown = shown_by_tag_.find(options.tag);
      !options.tag.empty() && shown != shown_by_tag_.end()) {
    replaces = shown->second;
  }
  const char* name = g_get_application_name();
  std::string summary(title), text(body);
  // Not awaited: a notification server that is slow or missing must not hold anything up.
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", name ? name : "", replaces, identifier_.c_str(),
                    summary.c_str(), text.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, calls_, on_notified,
      new PendingNotification{this, options.tag, std::move(options.on_action)});
  // Success means the request was handed to the bus, not that anything was shown.
  return {};
}

void GioDesktop::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership first, so every return below frees the request.
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Must come before any use of `pending->desktop`, which may be gone after a cancellation.
  if (drop_if_cancelled(error)) return;
  // A server that refused or never answered gave no id: there is nothing to replace or to act on
  // later, and the notification is a courtesy, so the failure is dropped.
  if (!reply) return g_error_free(error);
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (!pending->tag.empty()) pending->desktop->shown_by_tag_[pending->tag] = id;
  if (pending->on_action) pending->desktop->actions_by_id_[id] = std::move(pending->on_action);
}

// The subscription does not filter by id, so signals about other programs' notifications can
// arrive as well; their ids are simply not found. The type checks come first because g_variant_get
// must not be given a format that does not match the value.
void GioDesktop::on_notification_signal(GDBusConnection*, const char*, const char*, const char*,
                                        const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<GioDesktop*>(data);
  guint32 id = 0;
  if (g_str_equal(signal, "ActionInvoked") &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto found = self->actions_by_id_.find(id);
    if (found != self->actions_by_id_.end()) {
      // A copy, since the callback may lead to changes in the map that would destroy the function
      // while it runs.
      auto on_action = found->second;
      on_action(action);
    }
  } else if (g_str_equal(signal, "NotificationClosed") &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->actions_by_id_.erase(id);
    // This map is keyed by tag, so the id is searched for among the values. The tag's next
    // notification then starts again from zero.
    std::erase_if(self->shown_by_tag_, [id](const auto& entry) { return entry.second == id; });
  }
}

Result GioDesktop::show_message(std::string_view title, std::string_view message) {
  assert_main_thread("show_message");
  application_.toolkit().show_message(title, message);
  return {};
}

Result GioDesktop::set_launch_at_login(bool enabled) {
  auto executable = executable_path();
  // Only switching on needs the path; switching off goes ahead without it and passes an empty one.
  if (enabled && !executable) return std::unexpected(executable.error());
  const char* name = g_get_application_name();
  return autostart::set_enabled(g_get_user_config_dir(), identifier_, enabled,
                                name ? name : identifier_, executable.value_or(""));
}

// Tries the user's configured folder, then Downloads under HOME, then Downloads under the working
// directory. The folder is not checked for existence.
std::filesystem::path GioDesktop::downloads_dir() const {
  if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    return special;
  }
  if (const char* home = g_getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / "Downloads";
  }
  return std::filesystem::path(".") / "Downloads";
}

std::string GioDesktop::interface_font() const {
  // GNOME's setting, which GTK desktops share (KDE writes its font there too). Looked up first:
  // GLib ends the program on a schema that is not installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return {};
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return {};
  std::string font;
  // GLib also ends the program on a key the schema lacks. An empty result tells the caller that no
  // font setting was found.
  if (g_settings_schema_has_key(schema, "font-name")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* name = g_settings_get_string(settings, "font-name");
    font = name ? name : "";
    g_free(name);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return font;
}

std::expected<std::filesystem::path, std::string> GioDesktop::executable_path() const {
  return executable_;
}

// Replaces the process image, so it returns only on failure.
Result GioDesktop::restart() {
  auto path = executable_path();
  if (!path) return std::unexpected(path.error());
  std::vector<std::string> arguments = args_;
  if (arguments.empty()) arguments.push_back(path->string());
  // Filled after `arguments` is complete: adding to that vector later could move the strings and
  // leave these pointers dangling.
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // Every descriptor we hold is close-on-exec, the session bus included, so the new image
  // starts as the only copy.
  char** environment = desktop_environment();
  ::execve(path->c_str(), argv.data(), environment);
  // Saved at once, as freeing the environment may change errno.
  int failure = errno;
  g_strfreev(environment);
  return std::unexpected("restart: "s + std::strerror(failure));
}

}  // namespace sonalto::platform::gio
