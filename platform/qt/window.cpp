#include "platform/qt/window.h"

#include <signal.h>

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
#include "platform/qt/x11_window.h"
#include "platform/window_behaviour.h"

namespace sonalto::platform::qt {
namespace {

using namespace std::string_literals;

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

QColor background_of(const WindowSpec& spec) {
  return {spec.background.red, spec.background.green, spec.background.blue, spec.background.alpha};
}

// Only X lets a program place its own window.
bool places_itself() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

std::expected<std::shared_ptr<Window>, std::string> QtWindowSystem::create_window(WindowSpec spec) {
  gio::assert_main_thread("create_window");
  if (!application_.application()) return std::unexpected("the application is not running"s);
  // Before the engine starts its first process.
  if (!std::exchange(engine_prepared_, true)) prepare_engine(application_.identifier());
  return QtWebviewWindow::create(loop_, std::move(spec));
}

std::shared_ptr<QtWebviewWindow> QtWebviewWindow::create(EventLoop& loop, WindowSpec spec) {
  auto self = std::make_shared<QtWebviewWindow>(std::move(spec.handlers), loop);
  self->open_profile(spec);
  self->open_channel();
  self->make_view(spec);
  self->place_view(spec);
  self->dress_view(spec);
  self->connect_page();
  self->tap_events();
  if (!spec.initial_url.empty()) self->view_->load(QUrl(qstring(spec.initial_url)));
  return self;
}

// The engine's data for the window: its folder, its cookies and its downloads.
void QtWebviewWindow::open_profile(const WindowSpec& spec) {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  profile_ = make_profile(spec, nullptr);
  cookies_.attach(profile_);
  QObject::connect(profile_, &QWebEngineProfile::downloadRequested, profile_,
                   [weak](QWebEngineDownloadRequest* download) {
                     if (auto me = weak.lock()) me->on_download(download);
                   });
}

// What our scripts post from the program's world.
void QtWebviewWindow::open_channel() {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  channel_ = std::make_unique<ChannelEndpoint>();
  channel_->on_message = [weak](std::string_view message) {
    auto me = weak.lock();
    if (me && me->view_ && me->handlers_.on_page_message) me->handlers_.on_page_message(message);
  };
  channel_->on_script_result = [weak](std::string_view result) {
    if (auto me = weak.lock()) me->on_script_result(result);
  };
  channel_->on_cookie_report = [weak](std::string_view report) {
    if (auto me = weak.lock()) me->cookies_.learn(read_same_site_report(report));
  };
}

// The view and its page, with the spec's scripts, hidden from the page until first shown.
void QtWebviewWindow::make_view(const WindowSpec& spec) {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  view_ = new QWebEngineView();
  page_ = new Page(profile_, handlers_, [weak] {
    auto me = weak.lock();
    return me && me->user_input_recent();
  });
  page_->setParent(view_);
  install_scripts(*page_, spec.scripts, channel_.get());
  page_->setBackgroundColor(background_of(spec));
  view_->setPage(page_);
  // Until the window is first shown, the page is told it is hidden.
  page_->setVisible(false);
  view_->setAttribute(Qt::WA_DeleteOnClose, false);
}

// The spec's size fitted to the primary screen's work area, or the place the window had.
void QtWebviewWindow::place_view(const WindowSpec& spec) {
  // The primary screen's work area, when there is a primary screen.
  auto areas = work_areas();
  std::optional<Rect> primary;
  if (QGuiApplication::primaryScreen() && !areas.empty()) primary = areas.front();
  Size size = fit_work_area({spec.width, spec.height}, primary);
  view_->resize(size.width, size.height);
  if (!spec.place) return;
  WindowPlace place = fit_place(*spec.place, areas);
  const QRect rect(place.normal.x, place.normal.y, place.normal.width, place.normal.height);
  if (place.positioned && places_itself()) {
    view_->setGeometry(rect);
    // A maximised window is placed by its state; a second geometry would undo it.
    if (!place.maximized) kept_place_.keep(place.normal);
  } else {
    view_->resize(rect.size());
  }
  // Its geometry stays the normal one, to go back to on restore.
  if (place.maximized) view_->setWindowState(view_->windowState() | Qt::WindowMaximized);
}

// What the desktop shows of the window: its title, frame, background and icon.
void QtWebviewWindow::dress_view(const WindowSpec& spec) {
  view_->setWindowTitle(qstring(spec.title));
  view_->setWindowFlag(Qt::FramelessWindowHint, !spec.decorations);
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Window, background_of(spec));
  view_->setPalette(palette);
  view_->setAutoFillBackground(true);
  QPixmap icon;
  if (icon.loadFromData(reinterpret_cast<const uchar*>(spec.icon_png.data()),
                        static_cast<uint>(spec.icon_png.size()), "PNG")) {
    view_->setWindowIcon(QIcon(icon));
  }
}

// The window's input reaches on_event before the page.
void QtWebviewWindow::tap_events() {
  std::weak_ptr<QtWebviewWindow> weak = weak_from_this();
  tap_ = std::make_unique<EventTap>([weak](QObject* target, QEvent* event) {
    auto me = weak.lock();
    return me && me->on_event(target, event);
  });
  qApp->installEventFilter(tap_.get());
}

QtWebviewWindow::~QtWebviewWindow() {
  tear_down();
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
    case WindowCommand::hide: {
      QRect now = view_->geometry();
      kept_place_.hiding(view_->isVisible(), view_->isMaximized(),
                         {now.x(), now.y(), now.width(), now.height()});
      view_->hide();
      return;
    }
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
  reports_.renew();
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
  done = answered_later(std::move(done), loop_);
  if (!page_) {
    done(std::unexpected(k_window_gone));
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
    done(std::unexpected(why));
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
