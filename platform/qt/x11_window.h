// What Qt 6.4 has no call for on X, asked of the X server and the window manager directly.
#pragma once

#include <QPointF>
#include <QWindow>

namespace sonalto::platform::qt {

// Whether a compositing manager blends windows on this X screen; Wayland always does.
bool screen_blends_windows();

// Hands the window to an X window manager's move from where the press was; false off X.
bool start_x11_move(QWindow* window, QPointF pressed);

// The window manager's menu for the window, at a point on the screen.
void show_x11_window_menu(QWindow* window, QPointF global);

}  // namespace sonalto::platform::qt
