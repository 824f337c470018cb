// The media controls over GDBus: an MPRIS player on the session bus, and suspend inhibition by
// the session manager or, failing that, the desktop portal.
#pragma once

#include <gio/gio.h>

#include "dbus/portal_inhibit.h"
#include "dbus/session_manager.h"
#include "platform/gio/application.h"
#include "platform/media.h"
#include "platform/suspend_inhibit.h"

namespace sonalto::platform::gio {

class GioMedia final : public Media {
 public:
  GioMedia(const GioApp& application, std::string identifier)
      : application_(application), identifier_(std::move(identifier)) {}
  GioMedia(const GioMedia&) = delete;
  GioMedia& operator=(const GioMedia&) = delete;
  ~GioMedia() override;

  std::expected<std::unique_ptr<MediaPlayer>, std::string> publish_player(PlayerSpec spec) override;
  void set_suspend_inhibited(bool on, std::string_view reason) override;

 private:
  void send(InhibitTracker::Send what);
  void inhibit_by_session_manager();
  void inhibit_by_portal();
  void no_inhibitor(const std::string& why);
  static void on_session_manager_proxy(GObject* source, GAsyncResult* result, gpointer data);
  static void on_session_manager_reply(GObject* source, GAsyncResult* result, gpointer data);
  static void on_portal_reply(GObject* source, GAsyncResult* result, gpointer data);

  const GioApp& application_;
  std::string identifier_;
  InhibitTracker inhibitor_;
  std::string reason_;
  bool told_no_inhibitor_ = false;
  // The generated proxies of the two peers that can inhibit, made on first use.
  SonaltoDbusSessionManager* session_manager_ = nullptr;
  SonaltoDbusInhibit* portal_ = nullptr;
  // Every call whose answer comes back to us; cancelled when we go, so no answer finds us gone.
  GCancellable* calls_ = g_cancellable_new();
};

}  // namespace sonalto::platform::gio
