// A top-level Qt window that is one Chromium webview, and the window system that makes them.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/gio/application.h"
#include "platform/qt/cookie_jar.h"
#include "platform/qt/downloads.h"
#include "platform/qt/webview.h"
#include "platform/window.h"
#include "platform/window_behaviour.h"
#include "platform/window_delivery.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWebEngineLoadingInfo;
class QWheelEvent;

namespace sonalto::platform::qt {

// Sees the application's events before their widgets do.
class EventTap final : public QObject {
 public:
  explicit EventTap(std::function<bool(QObject*, QEvent*)> tap) : tap_(std::move(tap)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return tap_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> tap_;
};

// Lives while anyone holds a handle to it. Once the window is destroyed, exists() is false and
// every operation does nothing or fails.
class QtWebviewWindow final : public Window, public std::enable_shared_from_this<QtWebviewWindow> {
 public:
  // Main thread. The window starts hidden; command(show) shows it.
  static std::shared_ptr<QtWebviewWindow> create(EventLoop& loop, WindowSpec spec);

  QtWebviewWindow(WindowHandlers handlers, EventLoop& loop)
      : loop_(loop), handlers_(delivered_later(std::move(handlers), loop, reports_.token())) {}
  ~QtWebviewWindow() override;
  QtWebviewWindow(const QtWebviewWindow&) = delete;
  QtWebviewWindow& operator=(const QtWebviewWindow&) = delete;

  bool exists() const override;
  void command(WindowCommand command) override;
  void cancel_downloads() override { downloads_.cancel_all(); }
  void set_title(std::string_view title) override;
  bool is_maximized() const override;
  std::optional<WindowPlace> place() const override;
  void set_always_on_top(bool on) override;
  void set_decorations(bool on) override;
  Result set_native_opacity(double opacity) override;

  void navigate(std::string_view url) override;
  void reload(bool bypass_cache) override;
  double zoom() const override;
  void set_zoom(double zoom) override;
  void evaluate_script(std::string_view source, ScriptWorld world) override;
  void call_async_script(std::string_view body, TruthDone done) override;
  bool is_playing_audio() const override;
  void end_page_process() override;

  CookieJar& cookies() override { return cookies_; }

 private:
  // The steps of create, in order.
  void open_profile(const WindowSpec& spec);
  void open_channel();
  void make_view(const WindowSpec& spec);
  void place_view(const WindowSpec& spec);
  void dress_view(const WindowSpec& spec);
  void connect_page();
  void tap_events();

  // Every event of the application, before its widget sees it: each kind to its own step.
  bool on_event(QObject* target, QEvent* event);
  bool on_window_event(QEvent* event);
  bool on_key_press(QKeyEvent* key);
  bool on_wheel(QWheelEvent* wheel);
  bool on_mouse_press(QWidget* target, QMouseEvent* press);
  bool on_pointer_press(QWidget* target, QMouseEvent* event);
  bool on_mouse_move(QMouseEvent* move);
  bool on_context_menu(QWidget* target, QContextMenuEvent* menu);
  PointerPress press_at(QPointF at, bool secondary) const;
  void on_loading_changed(const QWebEngineLoadingInfo& info);
  void on_download(QWebEngineDownloadRequest* download);
  void on_script_result(std::string_view result);
  void fail_async_calls(const std::string& why);
  void set_window_flag(Qt::WindowType flag, bool on);
  void present();
  void tear_down();
  bool user_input_recent() const;

  EventLoop& loop_;
  // Goes stale when the window is destroyed: no report of it arrives after that.
  CancelScope reports_;
  WindowHandlers handlers_;
  // All null once the window is destroyed. The page lives in the view, the view in nothing: the
  // profile must outlive both.
  QPointer<QWebEngineProfile> profile_;
  QPointer<Page> page_;
  QPointer<QWebEngineView> view_;
  std::unique_ptr<EventTap> tap_;
  std::unique_ptr<ChannelEndpoint> channel_;
  QtCookieJar cookies_;
  Downloads downloads_;
  // The top frame's loads that got as far as starting, for telling a page loaded again.
  std::uint64_t page_loads_ = 0;
  std::string loading_url_;
  bool maximized_ = false;
  // When the user last pressed a button or a key in the window.
  std::optional<std::chrono::steady_clock::time_point> last_input_;
  BarClicks bar_clicks_;
  KeptPlace kept_place_;
  // The load under way has had its server's answer.
  bool answered_ = false;
  BarDrag bar_drag_;
  // The program's async calls into the page that have not come back.
  std::map<int, TruthDone> async_calls_;
  int next_async_call_ = 1;
};

class QtWindowSystem final : public WindowSystem {
 public:
  QtWindowSystem(const gio::GioApp& application, EventLoop& loop)
      : application_(application), loop_(loop) {}

  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) override;

 private:
  const gio::GioApp& application_;
  EventLoop& loop_;
  bool engine_prepared_ = false;
};

}  // namespace sonalto::platform::qt
