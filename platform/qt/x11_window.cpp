#include "platform/qt/x11_window.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>

namespace sonalto::platform::qt {

// Whether a compositing manager blends windows on this X screen; Wayland always does.
bool screen_blends_windows() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return true;
  xcb_connection_t* connection = x11->connection();
  const char* name = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  bool composited = owner && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return composited;
}

// Asks the window manager for something about the window, as GTK programs do: a client message
// of the given name to the root window, with the pointer let go so the manager can take it.
namespace {

bool send_x11_window_message(QWindow* window, const char* name,
                             const std::array<uint32_t, 5>& data) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !window) return false;
  xcb_connection_t* connection = x11->connection();
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  if (!atom) return false;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = atom->atom;
  std::copy(data.begin(), data.end(), message.data.data32);
  std::free(atom);
  xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  return true;
}

QPoint device_point(QWindow* window, QPointF point) {
  return (point * window->devicePixelRatio()).toPoint();
}

}  // namespace

// Hands the window to an X window manager's move from where the press was, so that the pointer's
// way since then counts too (Qt's own start counts from where the pointer is now).
bool start_x11_move(QWindow* window, QPointF pressed) {
  if (!window) return false;
  QPoint at = device_point(window, pressed);
  return send_x11_window_message(window, "_NET_WM_MOVERESIZE",
                                 {static_cast<uint32_t>(at.x()), static_cast<uint32_t>(at.y()),
                                  8,                        // _NET_WM_MOVERESIZE_MOVE
                                  XCB_BUTTON_INDEX_1, 1});  // a normal application
}

// The window manager's menu for the window; one that does not know the message ignores it, and
// nothing opens.
void show_x11_window_menu(QWindow* window, QPointF global) {
  if (!window) return;
  QPoint at = device_point(window, global);
  send_x11_window_message(window, "_GTK_SHOW_WINDOW_MENU",
                          {2,  // the core pointer's XInput 2 device
                           static_cast<uint32_t>(at.x()), static_cast<uint32_t>(at.y()), 0, 0});
}

}  // namespace sonalto::platform::qt
