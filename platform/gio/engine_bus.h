// The engine's web processes publish a media player of their own on the session bus for every
// page that plays, and nothing about it can be set from outside (no desktop entry, no raise,
// next and previous always on). Sonalto publishes its own player instead, so the engine's
// processes are pointed at a session bus of ours where nobody listens: every call there is
// answered at once and every signal dropped.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/peer_guard.h"

namespace sonalto::platform::gio {

class EngineBus {
 public:
  // Starts listening and points the engine processes started from now on at it; the desktop's
  // bus stays the program's own and its children's (see desktop_environment).
  static std::expected<std::unique_ptr<EngineBus>, std::string> start();

  EngineBus() = default;
  ~EngineBus();
  EngineBus(const EngineBus&) = delete;
  EngineBus& operator=(const EngineBus&) = delete;

 private:
  static gboolean on_allow_mechanism(GDBusAuthObserver*, const char* mechanism, gpointer);
  static gboolean on_authorize_authenticated_peer(GDBusAuthObserver*, GIOStream*,
                                                  GCredentials* credentials, gpointer data);
  static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data);
  // Under mutex_: drops the peers that have gone.
  void forget_closed_peers();
  // Under mutex_: writes down a refusal, at most once a second.
  void log_refusal(const std::string& why);
  static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message,
                                  gboolean incoming, gpointer data);

  GDBusServer* server_ = nullptr;
  std::mutex mutex_;  // connections arrive on GDBus's own threads
  std::vector<GDBusConnection*> peers_;
  unsigned next_peer_ = 1;
  RepeatLimit refusals_;
};

// Sets a variable for the engine's processes alone: programs Sonalto starts get the value it had.
void set_engine_variable(const char* name, const std::string& value);

// The environment for programs Sonalto starts (a browser, its own restart): its own, with the
// desktop's session bus and without the engine's variables. Free with g_strfreev.
char** desktop_environment();
// The same for programs started through `context`.
void give_desktop_bus(GAppLaunchContext* context);

}  // namespace sonalto::platform::gio
