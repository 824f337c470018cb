// Small pieces of GLib plumbing the platform files of both engines share.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>

#include <string>
#include <string_view>
#include <utility>

namespace sonalto::platform::gio {

// The error's message, or "unknown error" without one; frees the error.
std::string take_error(GError* error);

// True when `error` says the call was cancelled, and then frees it: the object that made the call
// may be gone, so its callback must touch nothing else.
bool drop_if_cancelled(GError*& error);

// A decoded PNG with a reference for the caller, or null when the bytes are not one.
GdkPixbuf* pixbuf_from_png(std::string_view png);

// One signal handler, connected for as long as this object lives. It lets go of the instance
// when GLib finalizes it first, so dropping the connection later is always safe.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data);
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect();

 private:
  void take(SignalConnection& other);

  GObject* instance_ = nullptr;  // a weak pointer: GLib clears it at finalization
  gulong handler_ = 0;
};

}  // namespace sonalto::platform::gio
