// What the user does in the window before the page sees it: keys, wheel turns and presses, and
// the moves, resizes and menus the presses start.
#include "platform/gtk/window.h"

namespace sonalto::platform::gtk {
namespace {

// Each side from sides_of must be -1, 0 or 1, as adding 1 makes it a table index. Vertical 1 with
// horizontal -1 reads edges[2][0], the south-west corner. The middle cell stands for no side at
// all and holds north only to fill the table.
GdkWindowEdge to_gdk_edge(ResizeEdge edge) {
  static constexpr GdkWindowEdge edges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST}};
  EdgeSides sides = sides_of(edge);
  return edges[sides.vertical + 1][sides.horizontal + 1];
}

// The values fill Modifiers by position, so their order here must match its members. Super and
// Meta both set the fourth one.
Modifiers modifiers(guint state) {
  return {(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
          (state & GDK_MOD1_MASK) != 0, (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
}

}  // namespace

// TRUE keeps the key from the page; FALSE, also the answer when no handler is set, lets it
// through. The shared pointer keeps the object alive if the handler destroys the window.
gboolean GtkWebviewWindow::on_key_press_event(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  return self->handlers_.on_key_press &&
                 self->handlers_.on_key_press(key_chord(event->keyval, modifiers(event->state)))
             ? TRUE
             : FALSE;
}

gboolean GtkWebviewWindow::on_scroll_event(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  if (!self->handlers_.on_wheel) return FALSE;
  WheelTurn turn;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      turn.dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      turn.dy = 1;
      break;
    // Smooth turns carry fractions of a step, with the same sign as the fixed steps: negative is
    // up. A purely sideways one still reaches the handler, with dy 0.
    case GDK_SCROLL_SMOOTH:
      turn.dy = event->delta_y;
      break;
    // Sideways steps are left to the page.
    default:
      return FALSE;
  }
  Modifiers held = modifiers(event->state);
  turn.ctrl = held.ctrl;
  turn.shift = held.shift;
  turn.alt = held.alt;
  return self->handlers_.on_wheel(turn) ? TRUE : FALSE;
}

gboolean GtkWebviewWindow::on_button_press_event(GtkWidget* widget, GdkEventButton* event,
                                                 gpointer data) {
  auto self = static_cast<GtkWebviewWindow*>(data)->shared_from_this();
  // GDK sends a double click's extra event besides the plain presses, so checking the type counts
  // each press once. This handler hears of every button, before the filter below.
  if (event->type == GDK_BUTTON_PRESS && self->handlers_.on_button_press) {
    self->handlers_.on_button_press();
  }
  bool secondary = event->button == GDK_BUTTON_SECONDARY;
  if ((event->button != GDK_BUTTON_PRIMARY && !secondary) || event->type != GDK_BUTTON_PRESS ||
      !self->handlers_.on_pointer_press) {
    return FALSE;
  }
  int double_click_ms = 400;
  g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_ms, nullptr);
  PointerPress press;
  press.x = event->x;
  press.y = event->y;
  press.width = gtk_widget_get_allocated_width(widget);
  press.height = gtk_widget_get_allocated_height(widget);
  press.secondary = secondary;
  press.maximized = gtk_window_is_maximized(self->window_);
  // The event time and the double-click setting are both in milliseconds.
  PointerAction action =
      self->bar_clicks_.press(press, event->time, static_cast<std::uint64_t>(double_click_ms),
                              self->handlers_.on_pointer_press);
  // The handler may have destroyed the window.
  if (!self->window_) return TRUE;
  switch (action.kind) {
    case PointerAction::Kind::page:
      return FALSE;
    case PointerAction::Kind::move:
      gtk_window_begin_move_drag(self->window_, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
      return TRUE;
    case PointerAction::Kind::toggle_maximize:
      // Asked afresh, because the handler has run since press.maximized was read.
      if (gtk_window_is_maximized(self->window_)) {
        gtk_window_unmaximize(self->window_);
      } else {
        gtk_window_maximize(self->window_);
      }
      return TRUE;
    case PointerAction::Kind::resize:
      // The drag starts from screen coordinates, not from the widget's own used for the press
      // above.
      gtk_window_begin_resize_drag(
          self->window_, to_gdk_edge(action.edge), static_cast<gint>(event->button),
          static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    case PointerAction::Kind::window_menu:
      // A window manager without one shows nothing; the page's menu never opens here.
      (void)gdk_window_show_window_menu(gtk_widget_get_window(GTK_WIDGET(self->window_)),
                                        reinterpret_cast<GdkEvent*>(event));
      return TRUE;
  }
  return FALSE;
}

}  // namespace sonalto::platform::gtk
