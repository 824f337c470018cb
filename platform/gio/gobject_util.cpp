/*
 * Bridges GLib's manual ownership to C++: errors become strings, PNG bytes become a pixbuf, and a
 * signal handler becomes an object that disconnects itself. SignalConnection registers the address
 * of its own instance_ with GLib as a weak pointer, so a move or a disconnect has to unregister
 * that address first.
 */
#include "platform/gio/gobject_util.h"

#include <gio/gio.h>

namespace sonalto::platform::gio {

std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

bool drop_if_cancelled(GError*& error) {
  if (!error || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return false;
  g_clear_error(&error);
  return true;
}

GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback handler,
                                   gpointer data)
    : instance_(G_OBJECT(instance)), handler_(g_signal_connect(instance, signal, handler, data)) {
  g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
}

// A second call, or one after the instance was finalized, finds instance_ null and does nothing.
void SignalConnection::disconnect() {
  if (!instance_) return;
  g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  if (g_signal_handler_is_connected(instance_, handler_)) {
    g_signal_handler_disconnect(instance_, handler_);
  }
  instance_ = nullptr;
  handler_ = 0;
}

void SignalConnection::take(SignalConnection& other) {
  if (other.instance_) {
    g_object_remove_weak_pointer(other.instance_, reinterpret_cast<gpointer*>(&other.instance_));
    instance_ = other.instance_;
    // The weak pointer is bound to a member's address, so it is registered anew for this object's
    // field.
    g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  handler_ = other.handler_;
  other.instance_ = nullptr;
  other.handler_ = 0;
}

}  // namespace sonalto::platform::gio
