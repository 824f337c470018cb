// The desktop's services: default handlers through GIO, freedesktop notifications, the toolkit's
// message boxes, the autostart folder, and the program's own file.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/gio/application.h"

namespace sonalto::platform::gio {

class GioDesktop final : public Desktop {
 public:
  // `args` are the program's arguments, argv[0] first, for a restart.
  GioDesktop(const GioApp& application, std::string identifier, std::vector<std::string> args);

  Result open_uri(std::string_view uri) override;
  ~GioDesktop() override;
  GioDesktop(const GioDesktop&) = delete;
  GioDesktop& operator=(const GioDesktop&) = delete;
  Result show_notification(std::string_view title, std::string_view body,
                           NotificationOptions options = {}) override;
  Result show_message(std::string_view title, std::string_view message) override;
  Result set_launch_at_login(bool enabled) override;
  std::filesystem::path downloads_dir() const override;
  std::expected<std::filesystem::path, std::string> executable_path() const override;
  std::string interface_font() const override;
  Result restart() override;

 private:
  const GioApp& application_;
  std::string identifier_;
  std::vector<std::string> args_;
  std::expected<std::filesystem::path, std::string> executable_;

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data);
  static void on_notification_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data);
  // Main thread: the server's id of the notification shown under each tag, and what each
  // notification with buttons does when one is pressed.
  std::map<std::string, guint32> shown_by_tag_;
  std::map<guint32, std::function<void(const std::string&)>> actions_by_id_;
  GDBusConnection* subscribed_bus_ = nullptr;
  guint subscription_ = 0;
  // The Notify calls under way; cancelled when we go, so no answer finds us gone.
  GCancellable* calls_ = g_cancellable_new();
};

}  // namespace sonalto::platform::gio
