#include "platform/qt/window.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <QWindow>

#include "platform/gio/event_loop.h"
#include "platform/process.h"
#include "platform/qt/engine_setup.h"
#include "platform/qt/load_errors.h"
#include "platform/qt/process_end.h"
#include "platform/qt/same_site_report.h"
#include "platform/qt/script_result.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::qt {
namespace {

using namespace std::string_literals;

// A navigation or download this soon after the user's own press or key counts as theirs.
constexpr auto k_user_input_window = std::chrono::seconds(1);

bool is_activation_key(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every screen's work area, the primary's first.
std::vector<Rect> work_areas() {
  std::vector<Rect> areas;
  std::optional<std::size_t> primary;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == QGuiApplication::primaryScreen()) primary = areas.size();
    QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  return primary_first(areas, primary);
}

// Only X lets a program place its own window.
bool places_itself() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Chromium's progress for a load that has only started.
constexpr int k_progress_at_start = 10;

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

}  // namespace

std::expected<std::shared_ptr<Window>, std::string> QtWindowSystem::create_window(WindowSpec spec) {
  gio::assert_main_thread("create_window");
  if (!application_.application()) return std::unexpected("the application is not running"s);
  // Before the engine starts its first process.
  if (!std::exchange(engine_prepared_, true)) prepare_engine(application_.identifier());
  return QtWebviewWindow::create(std::move(spec));
}

std::shared_ptr<QtWebviewWindow> QtWebviewWindow::create(WindowSpec spec) {
  auto self = std::make_shared<QtWebviewWindow>(std::move(spec.handlers));
  std::weak_ptr<QtWebviewWindow> weak = self;

  self->profile_ = make_profile(spec, nullptr);
  self->cookies_.attach(self->profile_);
  QObject::connect(self->profile_, &QWebEngineProfile::downloadRequested, self->profile_,
                   [weak](QWebEngineDownloadRequest* download) {
                     if (auto me = weak.lock()) me->on_download(download);
                   });

  self->channel_ = std::make_unique<ChannelEndpoint>();
  self->channel_->on_message = [weak](std::string_view message) {
    auto me = weak.lock();
    if (me && me->view_ && me->handlers_.on_page_message) me->handlers_.on_page_message(message);
  };
  self->channel_->on_script_result = [weak](std::string_view result) {
    if (auto me = weak.lock()) me->on_script_result(result);
  };
  self->channel_->on_cookie_report = [weak](std::string_view report) {
    if (auto me = weak.lock()) me->cookies_.learn(read_same_site_report(report));
  };

  self->view_ = new QWebEngineView();
  self->page_ = new Page(self->profile_, self->handlers_, [weak] {
    auto me = weak.lock();
    return me && me->user_input_recent();
  });
  self->page_->setParent(self->view_);
  install_scripts(*self->page_, spec.scripts, self->channel_.get());
  QColor background(spec.background.red, spec.background.green, spec.background.blue,
                    spec.background.alpha);
  self->page_->setBackgroundColor(background);
  self->view_->setPage(self->page_);
  // Until the window is first shown, the page is told it is hidden.
  self->page_->setVisible(false);

  QWebEngineView* view = self->view_;
  view->setAttribute(Qt::WA_DeleteOnClose, false);
  view->setWindowTitle(qstring(spec.title));
  // The primary screen's work area, when there is a primary screen.
  auto areas = work_areas();
  std::optional<Rect> primary;
  if (QGuiApplication::primaryScreen() && !areas.empty()) primary = areas.front();
  Size size = fit_work_area({spec.width, spec.height}, primary);
  view->resize(size.width, size.height);
  if (spec.place) {
    WindowPlace place = fit_place(*spec.place, areas);
    const QRect rect(place.normal.x, place.normal.y, place.normal.width, place.normal.height);
    if (place.positioned && places_itself()) {
      view->setGeometry(rect);
      // A maximised window is placed by its state; a second geometry would undo it.
      if (!place.maximized) self->kept_place_.keep(place.normal);
    } else {
      view->resize(rect.size());
    }
    // Its geometry stays the normal one, to go back to on restore.
    if (place.maximized) view->setWindowState(view->windowState() | Qt::WindowMaximized);
  }
  view->setWindowFlag(Qt::FramelessWindowHint, !spec.decorations);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, background);
  view->setPalette(palette);
  view->setAutoFillBackground(true);
  QPixmap icon;
  if (icon.loadFromData(reinterpret_cast<const uchar*>(spec.icon_png.data()),
                        static_cast<uint>(spec.icon_png.size()), "PNG")) {
    view->setWindowIcon(QIcon(icon));
  }
  self->connect_page();
  self->tap_ = std::make_unique<EventTap>([weak](QObject* target, QEvent* event) {
    auto me = weak.lock();
    return me && me->on_event(target, event);
  });
  qApp->installEventFilter(self->tap_.get());

  if (!spec.initial_url.empty()) view->load(QUrl(qstring(spec.initial_url)));
  return self;
}

QtWebviewWindow::~QtWebviewWindow() {
  tear_down();
}

void QtWebviewWindow::connect_page() {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  QObject::connect(page_, &QWebEnginePage::loadingChanged, page_,
                   [weak](const QWebEngineLoadingInfo& info) {
                     if (auto me = weak.lock()) me->on_loading_changed(info);
                   });
  QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [weak](const QUrl& url) {
    auto me = weak.lock();
    if (!me || me->loading_url_.empty() || !me->page_) return;
    std::string now = url.toString().toStdString();
    if (now == me->loading_url_) return;
    me->loading_url_ = now;
    if (me->handlers_.on_page_load) me->handlers_.on_page_load(LoadEvent::redirected, now);
  });
  // Qt tells no commit; the engine's progress moves past its starting value only once the
  // server answered.
  QObject::connect(page_, &QWebEnginePage::loadProgress, page_, [weak](int progress) {
    auto me = weak.lock();
    if (!me || me->loading_url_.empty() || progress <= k_progress_at_start ||
        std::exchange(me->answered_, true)) {
      return;
    }
    if (me->handlers_.on_page_load)
      me->handlers_.on_page_load(LoadEvent::committed, me->loading_url_);
  });
  QObject::connect(page_, &QWebEnginePage::recentlyAudibleChanged, page_, [weak](bool audible) {
    auto me = weak.lock();
    if (me && me->handlers_.on_playing_audio_changed)
      me->handlers_.on_playing_audio_changed(audible);
  });
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                   [weak](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     auto me = weak.lock();
                     if (!me) return;
                     me->fail_async_calls("the page's process ended");
                     auto why = process_end(status);
                     if (!why) return;
                     if (me->handlers_.on_playing_audio_changed) {
                       me->handlers_.on_playing_audio_changed(false);
                     }
                     if (me->handlers_.on_web_process_ended)
                       me->handlers_.on_web_process_ended(*why);
                   });
}

void QtWebviewWindow::on_loading_changed(const QWebEngineLoadingInfo& info) {
  std::string url = info.url().toString().toStdString();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      // A new page: its downloads are counted afresh, and calls into the old one never return.
      ++page_loads_;
      loading_url_ = url;
      answered_ = false;
      // The engine takes a new page for a shown one until told otherwise.
      if (view_->isHidden() || view_->isMinimized()) page_->setVisible(false);
      fail_async_calls("the page went away");
      if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::started, url);
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      loading_url_.clear();
      if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::finished, url);
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      loading_url_.clear();
      auto kind = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                      ? std::optional(LoadFailureKind::cancelled)
                      : failure_kind(info.errorCode());
      if (!kind) {
        // The server's own page for a request it refused: a page that finished.
        if (handlers_.on_page_load) handlers_.on_page_load(LoadEvent::finished, url);
        return;
      }
      LoadFailure failure{url, *kind, 0, info.errorString().toStdString()};
      if (*kind == LoadFailureKind::http_status) {
        failure.http_status = info.errorCode();
        failure.detail = "HTTP " + std::to_string(info.errorCode());
      }
      if (failure.detail.empty()) failure.detail = "net error " + std::to_string(info.errorCode());
      if (handlers_.on_load_failed) handlers_.on_load_failed(failure);
      return;
    }
  }
}

bool QtWebviewWindow::user_input_recent() const {
  return last_input_ && std::chrono::steady_clock::now() - *last_input_ <= k_user_input_window;
}

void QtWebviewWindow::on_download(QWebEngineDownloadRequest* download) {
  if (!page_ || download->page() != page_) return;
  // The engine asks again when it would resume a download it lost the connection for.
  if (downloads_.resumes(download)) return;
  if (handlers_.on_download_started) {
    DownloadStart start =
        page_->download_origins().describe(download->url().toString().toStdString(),
                                           page_->url().toString().toStdString(), page_loads_);
    if (!handlers_.on_download_started(start)) {
      // Before a destination is chosen: nothing has been written.
      download->cancel();
      return;
    }
  }
  downloads_.follow(download, handlers_);
}

bool QtWebviewWindow::on_event(QObject* target, QEvent* event) {
  if (!view_) return false;
  if (target == view_ && on_window_event(event)) return true;
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget || (widget != view_ && !view_->isAncestorOf(widget))) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Only the keys that follow a link or press a button: typing in a field starts nothing.
      if (is_activation_key(static_cast<QKeyEvent*>(event)->key())) {
        last_input_ = std::chrono::steady_clock::now();
      }
      // The key as an X keysym with the modifiers applied, as X and Wayland both report it.
      return handlers_.on_key_press && handlers_.on_key_press(key_chord(
                                           static_cast<QKeyEvent*>(event)->nativeVirtualKey(),
                                           modifiers(static_cast<QKeyEvent*>(event)->modifiers())));
    case QEvent::Wheel: {
      if (!handlers_.on_wheel) return false;
      auto* wheel = static_cast<QWheelEvent*>(event);
      WheelTurn turn;
      turn.dy = -wheel->angleDelta().y() / 120.0;
      if (turn.dy == 0) return false;
      Modifiers held = modifiers(wheel->modifiers());
      turn.ctrl = held.ctrl;
      turn.shift = held.shift;
      turn.alt = held.alt;
      return handlers_.on_wheel(turn);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      last_input_ = std::chrono::steady_clock::now();
      if (event->type() == QEvent::MouseButtonPress && handlers_.on_button_press) {
        handlers_.on_button_press();
      }
      pending_move_.reset();
      return on_pointer_press(widget, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove: {
      if (!pending_move_) return false;
      auto* move = static_cast<QMouseEvent*>(event);
      if (!move->buttons().testFlag(Qt::LeftButton)) {
        pending_move_.reset();
        return false;
      }
      QPointF way = move->globalPosition() - *pending_move_;
      if (!past_drag_threshold(way.x(), way.y(), QApplication::startDragDistance())) return true;
      QPointF pressed = *std::exchange(pending_move_, std::nullopt);
      if (!start_x11_move(view_->windowHandle(), pressed)) {
        if (QWindow* window = view_->windowHandle()) window->startSystemMove();
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      // A press on the bar that never moved is over; the page never saw it begin.
      return std::exchange(pending_move_, std::nullopt).has_value() ||
             std::exchange(menu_press_, false);
    case QEvent::ContextMenu: {
      // The bar's menu is the window's: the page's own never opens over it.
      auto* menu = static_cast<QContextMenuEvent*>(event);
      if (menu->reason() != QContextMenuEvent::Mouse || !handlers_.on_pointer_press) return false;
      QPoint at = widget == view_ ? menu->pos() : widget->mapTo(view_, menu->pos());
      PointerPress press;
      press.x = at.x();
      press.y = at.y();
      press.width = view_->width();
      press.height = view_->height();
      press.secondary = true;
      return handlers_.on_pointer_press(press).kind == PointerAction::Kind::window_menu;
    }
    default:
      return false;
  }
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
  PointerPress press;
  press.x = at.x();
  press.y = at.y();
  press.width = view_->width();
  press.height = view_->height();
  press.secondary = secondary;
  press.maximized = view_->isMaximized();
  PointerAction action = bar_clicks_.press(
      press, event->timestamp(), static_cast<std::uint64_t>(QApplication::doubleClickInterval()),
      handlers_.on_pointer_press);
  // The handler may have destroyed the window.
  if (!view_) return true;
  QWindow* window = view_->windowHandle();
  switch (action.kind) {
    case PointerAction::Kind::page:
      return false;
    case PointerAction::Kind::move:
      // The move starts once the pointer moves: a window manager that takes the pointer for a
      // move keeps the second press of a double click from us until the button is released.
      pending_move_ = event->globalPosition();
      return true;
    case PointerAction::Kind::toggle_maximize:
      view_->setWindowState(view_->windowState() ^ Qt::WindowMaximized);
      return true;
    case PointerAction::Kind::resize:
      if (window) window->startSystemResize(to_qt_edges(action.edge));
      return true;
    case PointerAction::Kind::window_menu:
      // Qt 6.4 has no call for it; on X11 it is asked for directly.
      menu_press_ = true;
      if (event->type() == QEvent::MouseButtonPress)
        show_x11_window_menu(window, event->globalPosition());
      return true;
  }
  return false;
}

bool QtWebviewWindow::exists() const {
  gio::assert_main_thread("window: exists");
  return view_ != nullptr;
}

void QtWebviewWindow::command(WindowCommand command) {
  gio::assert_main_thread("window: command");
  if (!view_) return;
  switch (command) {
    case WindowCommand::show:
      // A window manager places a newly mapped window by its own rules; a position given
      // before the map is where it goes instead. Qt on X makes the window anew when it shows
      // it after the stays-on-top flag changed (as every raise does); only a position set on
      // the QWindow reaches the new window's placement hints.
      if (auto kept = kept_place_.showing(view_->isHidden())) {
        const QRect rect(kept->x, kept->y, kept->width, kept->height);
        view_->setGeometry(rect);
        if (QWindow* window = view_->windowHandle()) window->setGeometry(rect);
      }
      view_->show();
      return;
    case WindowCommand::hide:
      if (QRect now = view_->geometry(); view_->isVisible()) {
        kept_place_.hiding(true, view_->isMaximized(),
                           {now.x(), now.y(), now.width(), now.height()});
      }
      view_->hide();
      return;
    case WindowCommand::minimize:
      view_->setWindowState(view_->windowState() | Qt::WindowMinimized);
      return;
    case WindowCommand::unminimize:
      view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
      return;
    case WindowCommand::maximize:
      view_->setWindowState(view_->windowState() | Qt::WindowMaximized);
      return;
    case WindowCommand::unmaximize:
      view_->setWindowState(view_->windowState() & ~Qt::WindowMaximized);
      return;
    case WindowCommand::present:
      present();
      return;
    case WindowCommand::focus:
      present();
      view_->setFocus();
      return;
    case WindowCommand::destroy:
      tear_down();
      return;
  }
}

void QtWebviewWindow::present() {
  if (view_->isMinimized()) view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
  view_->show();
  view_->raise();
  view_->activateWindow();
}

void QtWebviewWindow::tear_down() {
  if (tap_) qApp->removeEventFilter(tap_.get());
  cookies_.detach();
  fail_async_calls(k_window_gone);
  // The view takes its page with it; the profile goes after both.
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
  if (profile_) profile_->deleteLater();
  view_ = nullptr;
  page_ = nullptr;
  profile_ = nullptr;
}

void QtWebviewWindow::set_title(std::string_view title) {
  gio::assert_main_thread("window: set_title");
  if (view_) view_->setWindowTitle(qstring(title));
}

bool QtWebviewWindow::is_maximized() const {
  gio::assert_main_thread("window: is_maximized");
  return view_ && view_->isMaximized();
}

std::optional<WindowPlace> QtWebviewWindow::place() const {
  gio::assert_main_thread("window: place");
  if (!view_) return std::nullopt;
  const bool maximized = view_->isMaximized();
  const QRect r = maximized ? view_->normalGeometry() : view_->geometry();
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return WindowPlace{{r.x(), r.y(), r.width(), r.height()}, places_itself(), maximized};
}

// Through the platform window where there is one, so the window manager is told in place
// instead of the window being made again.
void QtWebviewWindow::set_window_flag(Qt::WindowType flag, bool on) {
  if (QWindow* window = view_->windowHandle()) {
    window->setFlag(flag, on);
  } else {
    view_->setWindowFlag(flag, on);
  }
}

void QtWebviewWindow::set_always_on_top(bool on) {
  gio::assert_main_thread("window: set_always_on_top");
  if (view_) set_window_flag(Qt::WindowStaysOnTopHint, on);
}

void QtWebviewWindow::set_decorations(bool on) {
  gio::assert_main_thread("window: set_decorations");
  if (view_) set_window_flag(Qt::FramelessWindowHint, !on);
}

Result QtWebviewWindow::set_native_opacity(double opacity) {
  gio::assert_main_thread("window: set_native_opacity");
  if (!view_) return std::unexpected(k_window_gone);
  if (!screen_blends_windows()) return std::unexpected("the screen does not blend windows"s);
  view_->setWindowOpacity(opacity);
  return {};
}

void QtWebviewWindow::navigate(std::string_view url) {
  gio::assert_main_thread("window: navigate");
  if (view_) view_->load(QUrl(qstring(url)));
}

void QtWebviewWindow::reload(bool bypass_cache) {
  gio::assert_main_thread("window: reload");
  if (!page_) return;
  page_->triggerAction(bypass_cache ? QWebEnginePage::ReloadAndBypassCache
                                    : QWebEnginePage::Reload);
}

double QtWebviewWindow::zoom() const {
  gio::assert_main_thread("window: zoom");
  return view_ ? view_->zoomFactor() : 1.0;
}

void QtWebviewWindow::set_zoom(double zoom) {
  gio::assert_main_thread("window: set_zoom");
  if (view_) view_->setZoomFactor(zoom);
}

void QtWebviewWindow::evaluate_script(std::string_view source, ScriptWorld world) {
  gio::assert_main_thread("window: evaluate_script");
  if (!page_) return;
  page_->runJavaScript(qstring(source), world == ScriptWorld::program
                                            ? QWebEngineScript::ApplicationWorld
                                            : QWebEngineScript::MainWorld);
}

void QtWebviewWindow::call_async_script(std::string_view body, TruthDone done) {
  gio::assert_main_thread("window: call_async_script");
  if (!page_) {
    gio::report_later(std::move(done),
                      std::expected<bool, std::string>(std::unexpected(k_window_gone)));
    return;
  }
  int id = next_async_call_++;
  async_calls_.emplace(id, std::move(done));
  page_->runJavaScript(async_call_script(body, id), QWebEngineScript::MainWorld);
}

void QtWebviewWindow::on_script_result(std::string_view result) {
  auto read = read_script_result(result);
  if (!read) return;
  auto call = async_calls_.find(read->id);
  if (call == async_calls_.end()) return;
  TruthDone done = std::move(call->second);
  async_calls_.erase(call);
  done(std::move(read->outcome));
}

void QtWebviewWindow::fail_async_calls(const std::string& why) {
  auto calls = std::exchange(async_calls_, {});
  for (auto& [id, done] : calls) {
    gio::report_later(std::move(done), std::expected<bool, std::string>(std::unexpected(why)));
  }
}

void QtWebviewWindow::end_page_process() {
  gio::assert_main_thread("window: end_page_process");
  // The engine has no call for it; its renderer ends as a killed one does, which the engine
  // reports as a crash.
  qint64 pid = page_ ? page_->renderProcessPid() : 0;
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

bool QtWebviewWindow::is_playing_audio() const {
  gio::assert_main_thread("window: is_playing_audio");
  return page_ && page_->recentlyAudible();
}

}  // namespace sonalto::platform::qt
