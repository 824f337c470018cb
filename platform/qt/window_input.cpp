// What the user does in the window before the page sees it: keys, wheel turns and presses, and
// the moves, resizes and menus the presses start; and the window's own events.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "platform/qt/window.h"
#include "platform/qt/x11_window.h"

namespace sonalto::platform::qt {
namespace {

// A navigation or download this soon after the user's own press or key counts as theirs.
constexpr auto k_user_input_window = std::chrono::seconds(1);

bool is_activation_key(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

Qt::Edges to_qt_edges(ResizeEdge edge) {
  EdgeSides sides = sides_of(edge);
  Qt::Edges edges;
  if (sides.vertical < 0) edges |= Qt::TopEdge;
  if (sides.vertical > 0) edges |= Qt::BottomEdge;
  if (sides.horizontal < 0) edges |= Qt::LeftEdge;
  if (sides.horizontal > 0) edges |= Qt::RightEdge;
  return edges;
}

Modifiers modifiers(Qt::KeyboardModifiers held) {
  return {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier),
          held.testFlag(Qt::AltModifier), held.testFlag(Qt::MetaModifier)};
}

}  // namespace

bool QtWebviewWindow::user_input_recent() const {
  return last_input_ && std::chrono::steady_clock::now() - *last_input_ <= k_user_input_window;
}

bool QtWebviewWindow::on_event(QObject* target, QEvent* event) {
  if (!view_) return false;
  if (target == view_ && on_window_event(event)) return true;
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget || (widget != view_ && !view_->isAncestorOf(widget))) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      return on_key_press(static_cast<QKeyEvent*>(event));
    case QEvent::Wheel:
      return on_wheel(static_cast<QWheelEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return on_mouse_press(widget, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      return on_mouse_move(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      // A press on the bar that never moved is over; the page never saw it begin.
      return bar_drag_.released();
    case QEvent::ContextMenu:
      return on_context_menu(widget, static_cast<QContextMenuEvent*>(event));
    default:
      return false;
  }
}

bool QtWebviewWindow::on_key_press(QKeyEvent* key) {
  // Only the keys that follow a link or press a button: typing in a field starts nothing.
  if (is_activation_key(key->key())) last_input_ = std::chrono::steady_clock::now();
  // The key as an X keysym with the modifiers applied, as X and Wayland both report it.
  return handlers_.on_key_press &&
         handlers_.on_key_press(key_chord(key->nativeVirtualKey(), modifiers(key->modifiers())));
}

bool QtWebviewWindow::on_wheel(QWheelEvent* wheel) {
  if (!handlers_.on_wheel) return false;
  WheelTurn turn;
  turn.dy = -wheel->angleDelta().y() / 120.0;
  if (turn.dy == 0) return false;
  Modifiers held = modifiers(wheel->modifiers());
  turn.ctrl = held.ctrl;
  turn.shift = held.shift;
  turn.alt = held.alt;
  return handlers_.on_wheel(turn);
}

bool QtWebviewWindow::on_mouse_press(QWidget* target, QMouseEvent* press) {
  last_input_ = std::chrono::steady_clock::now();
  if (press->type() == QEvent::MouseButtonPress && handlers_.on_button_press) {
    handlers_.on_button_press();
  }
  bar_drag_.pressed();
  return on_pointer_press(target, press);
}

// A press on the bar moves the window only once the pointer has gone the drag distance.
bool QtWebviewWindow::on_mouse_move(QMouseEvent* move) {
  QPointF at = move->globalPosition();
  auto moved = bar_drag_.moved({at.x(), at.y()}, move->buttons().testFlag(Qt::LeftButton),
                               QApplication::startDragDistance());
  if (moved.step != BarDrag::Step::start_move) return moved.step == BarDrag::Step::wait;
  QPointF pressed(moved.from.x, moved.from.y);
  if (!start_x11_move(view_->windowHandle(), pressed)) {
    if (QWindow* window = view_->windowHandle()) window->startSystemMove();
  }
  return true;
}

// A press at `at`, in the view's pixels.
PointerPress QtWebviewWindow::press_at(QPointF at, bool secondary) const {
  PointerPress press;
  press.x = at.x();
  press.y = at.y();
  press.width = view_->width();
  press.height = view_->height();
  press.secondary = secondary;
  press.maximized = view_->isMaximized();
  return press;
}

// The bar's menu is the window's: the page's own never opens over it.
bool QtWebviewWindow::on_context_menu(QWidget* target, QContextMenuEvent* menu) {
  if (menu->reason() != QContextMenuEvent::Mouse || !handlers_.on_pointer_press) return false;
  QPoint at = target == view_ ? menu->pos() : target->mapTo(view_, menu->pos());
  return handlers_.on_pointer_press(press_at(at, true)).kind == PointerAction::Kind::window_menu;
}

bool QtWebviewWindow::on_window_event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close: {
      // Refused here and answered on the loop's next turn, outside Qt's handling of the close:
      // hiding the window from inside it loses the window the desktop knows.
      event->ignore();
      std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
      QTimer::singleShot(0, [weak] {
        auto me = weak.lock();
        if (!me || !me->view_) return;
        bool keep = me->handlers_.on_close_requested && me->handlers_.on_close_requested();
        if (!keep) me->command(WindowCommand::destroy);
      });
      return true;
    }
    case QEvent::WindowStateChange: {
      // Whoever maximises (our bar, a double-click, the window manager's keys), the owner hears it.
      // A minimised window shows nothing of the page, which is then told so.
      if (page_) page_->setVisible(view_->isVisible() && !view_->isMinimized());
      bool maximized = view_->isMaximized();
      if (maximized != std::exchange(maximized_, maximized) && handlers_.on_maximized_changed) {
        handlers_.on_maximized_changed(maximized);
      }
      return false;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (handlers_.on_focus_changed) {
        handlers_.on_focus_changed(event->type() == QEvent::WindowActivate);
      }
      return false;
    default:
      return false;
  }
}

bool QtWebviewWindow::on_pointer_press(QWidget* target, QMouseEvent* event) {
  bool secondary = event->button() == Qt::RightButton;
  if ((event->button() != Qt::LeftButton && !secondary) || !handlers_.on_pointer_press) {
    return false;
  }
  QPointF at = target == view_ ? event->position()
                               : QPointF(target->mapTo(view_, event->position().toPoint()));
  PointerAction action = bar_clicks_.press(
      press_at(at, secondary), event->timestamp(),
      static_cast<std::uint64_t>(QApplication::doubleClickInterval()), handlers_.on_pointer_press);
  // The handler may have destroyed the window.
  if (!view_) return true;
  QWindow* window = view_->windowHandle();
  switch (action.kind) {
    case PointerAction::Kind::page:
      return false;
    case PointerAction::Kind::move:
      // The move starts once the pointer moves: a window manager that takes the pointer for a
      // move keeps the second press of a double click from us until the button is released.
      bar_drag_.move_pressed({event->globalPosition().x(), event->globalPosition().y()});
      return true;
    case PointerAction::Kind::toggle_maximize:
      view_->setWindowState(view_->windowState() ^ Qt::WindowMaximized);
      return true;
    case PointerAction::Kind::resize:
      if (window) window->startSystemResize(to_qt_edges(action.edge));
      return true;
    case PointerAction::Kind::window_menu:
      // Qt 6.4 has no call for it; on X11 it is asked for directly.
      bar_drag_.menu_pressed();
      if (event->type() == QEvent::MouseButtonPress)
        show_x11_window_menu(window, event->globalPosition());
      return true;
  }
  return false;
}

}  // namespace sonalto::platform::qt
