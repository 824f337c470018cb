// The one interface through which Sonalto reaches the desktop: windows, webviews, the event
// loop, threads, the clock and the process. The GTK/WebKitGTK implementation runs the program;
// the in-memory one lets the unit tests drive the same code without a display.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonalto::platform {

using Result = std::expected<void, std::string>;

enum class ScriptFrames { all, top_only };

struct UserScript {
  std::string_view source;
  ScriptFrames frames = ScriptFrames::all;
};

enum class LoadEvent { started, finished };

// A primary-button press on the webview, in widget pixels.
struct PointerPress {
  double x = 0;
  double y = 0;
  int width = 0;
  int height = 0;
  double zoom = 1.0;
  bool double_click = false;
  bool maximized = false;
};

enum class ResizeEdge { north_west, north, north_east, west, east, south_west, south, south_east };

// What the window does with a press: leave it to the page, move the window, toggle maximise, or
// resize from an edge.
struct PointerAction {
  enum class Kind { page, move, toggle_maximize, resize } kind = Kind::page;
  ResizeEdge edge = ResizeEdge::north;
};

struct WebviewHandlers {
  std::function<void(LoadEvent, const std::string& url)> on_page_load;
  // Returns true to let the navigation of the main frame go ahead.
  std::function<bool(const std::string& url)> on_navigation;
  // The webview never opens a window itself; this decides what happens instead.
  std::function<void(const std::string& url)> on_new_window;
  std::function<PointerAction(const PointerPress&)> on_pointer_press;
  // Where a download goes, given the name the server or page proposed; none cancels it.
  std::function<std::optional<std::filesystem::path>(const std::string& proposed,
                                                     const std::string& url)>
      on_download_requested;
  // The download ended; the path is where it went, when it got that far.
  std::function<void(const std::optional<std::filesystem::path>& path, bool success)>
      on_download_finished;
};

struct Rgba {
  std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

// A file of the program's own, served to the webview from its own URI scheme.
struct Asset {
  std::string path;  // "/index.html"
  std::string_view bytes;
  std::string mime_type;
};

struct WebviewWindowSpec {
  std::string label;
  std::string title;
  std::string initial_url;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  std::string user_agent;
  std::filesystem::path data_directory;
  std::vector<UserScript> scripts;
  std::string_view icon_png;
  // Served under asset_scheme "://app" + path; pages of other origins cannot load them.
  std::string asset_scheme;
  std::vector<Asset> assets;
  WebviewHandlers handlers;
};

// Window operations that take no argument.
enum class WindowCommand {
  show,
  hide,
  minimize,
  unminimize,
  maximize,
  unmaximize,
  present,
  focus,
  destroy,
};

enum class WindowEventKind { close_requested, focus_changed };

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::close_requested;
  bool focused = false;
};

struct PageLoad {
  std::string label;
  LoadEvent event = LoadEvent::started;
  std::string url;
};

enum class SameSite { unset, none, lax, strict };

// A cookie as the webview keeps it.
struct Cookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<std::int64_t> expires;  // whole Unix seconds; absent for a session cookie
  SameSite same_site = SameSite::unset;
  std::optional<bool> secure;
  std::optional<bool> http_only;
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::size_t max_bytes = 0;         // a larger body fails the request
  std::chrono::seconds timeout{60};  // for the whole request, body included
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::optional<std::size_t> content_length;
};

// An entry of the tray icon's menu.
struct TrayMenuItem {
  enum class Kind { item, check, separator } kind = Kind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  int button = 1;  // 1 primary, 2 middle, 3 secondary
  bool released = true;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  std::string_view icon_png;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// A link the user activated in a page, as the webview reports it before acting on it.
struct LinkActivation {
  std::string url;
  bool new_window = false;  // the link asked for a new window (target "_blank")
  int button = 1;
  bool ctrl = false, shift = false, alt = false, meta = false;
};

// The application-wide callbacks the event loop delivers, all on the main thread.
struct RunHooks {
  // Runs once the loop is up; an error ends the program as a start-up failure.
  std::function<Result()> setup;
  // A second copy of the program was started.
  std::function<void()> on_second_instance;
  std::function<void(const PageLoad&)> on_page_load;
  // Returns true to keep the window from closing.
  std::function<bool(const WindowEvent&)> on_window_event;
  // A request from outside to end the process; returns true to hold it off.
  std::function<bool()> on_exit_requested;
  // Returns true when the link was handled outside the page (the webview then drops it).
  std::function<bool(const LinkActivation&)> on_link_activation;
};

// A one-shot signal from a worker to whoever waits for it.
class Completion {
 public:
  void signal() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  template <class Duration>
  bool wait_for(Duration timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Event loop and threads.
  virtual int run(RunHooks hooks) = 0;
  virtual bool is_main_thread() const = 0;
  // Queues a task for the main thread; it runs after the current callback returns.
  virtual Result run_on_main(std::function<void()> task) = 0;
  // Starts a detached worker thread; `name` may be empty.
  virtual Result spawn(std::string name, std::function<void()> body) = 0;
  // Ends the event loop; run() then returns `code`.
  virtual void exit(int code) = 0;

  // Clock.
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Waits until `done` is signalled or the time is up; true when it was signalled.
  virtual bool wait_for(Completion& done, std::chrono::milliseconds timeout) = 0;

  // Process.
  virtual std::vector<std::string> args() const = 0;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

  // Windows, found by label. Each call may come from any thread: queries wait for the main
  // thread, commands are queued onto it.
  virtual Result create_webview_window(WebviewWindowSpec spec) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  bool has_window(std::string_view label) {
    for (const auto& each : window_labels()) {
      if (each == label) return true;
    }
    return false;
  }
  virtual Result window_command(std::string_view label, WindowCommand command) = 0;
  virtual std::expected<bool, std::string> is_maximized(std::string_view label) = 0;
  virtual Result set_always_on_top(std::string_view label, bool on) = 0;
  virtual Result set_decorations(std::string_view label, bool on) = 0;
  virtual Result set_shadow(std::string_view label, bool on) = 0;
  virtual Result set_background_color(std::string_view label, Rgba color) = 0;
  virtual Result set_webview_background_color(std::string_view label, Rgba color) = 0;
  // Translucency of the whole window; fails where the screen cannot blend windows.
  virtual Result set_native_opacity(std::string_view label, double opacity) = 0;

  // Tray icons, found by id.
  virtual Result create_tray_icon(TrayIconSpec spec) = 0;
  virtual Result set_tray_menu(std::string_view id, std::vector<TrayMenuItem> menu) = 0;
  virtual Result set_tray_visible(std::string_view id, bool visible) = 0;

  // Desktop integration.
  // Hands a URI to the desktop's default handler for it.
  virtual Result open_uri(std::string_view uri) = 0;
  // A blocking HTTPS GET, for worker threads. Only "https" URLs, redirects included.
  virtual std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) = 0;
  // A message box with an information icon and one OK button; not awaited.
  virtual Result show_message(std::string_view title, std::string_view message) = 0;
  // The file this program runs from: the self-contained image when there is one.
  virtual std::expected<std::filesystem::path, std::string> executable_path() const = 0;
  // Starts the program again in this process, with the same arguments. Returns only on failure.
  virtual Result restart() = 0;

  // Starts the program at login, with no arguments, or stops doing so.
  virtual Result set_launch_at_login(bool enabled) = 0;
  virtual Result show_notification(std::string_view title, std::string_view body) = 0;
  // The user's Downloads folder: the XDG download directory, else ~/Downloads, else
  // ./Downloads.
  virtual std::filesystem::path downloads_dir() const = 0;

  // The webview's cookie jar. Each operation starts on the main thread and reports once, on
  // the main thread, through `done`; callers that must wait do so on a worker thread.
  using CookiesDone = std::function<void(std::expected<std::vector<Cookie>, std::string>)>;
  using ResultDone = std::function<void(Result)>;
  // One error text per cookie, in order: empty where the cookie went in.
  using AddDone = std::function<void(std::vector<std::string> errors)>;
  virtual Result list_cookies(std::string_view label, CookiesDone done) = 0;
  virtual Result add_cookies(std::string_view label, std::vector<Cookie> cookies, AddDone done) = 0;
  virtual Result delete_cookie(std::string_view label, Cookie cookie, ResultDone done) = 0;
  virtual Result clear_browsing_data(std::string_view label, ResultDone done) = 0;

  // Webviews.
  virtual Result navigate(std::string_view label, std::string_view url) = 0;
  // Fire and forget: the result and any script error are dropped.
  virtual Result evaluate_script(std::string_view label, std::string_view source) = 0;
  // Runs the body of an async function in the page; `done` gets whether it returned true.
  using TruthDone = std::function<void(std::expected<bool, std::string>)>;
  virtual Result call_async_script(std::string_view label, std::string_view body,
                                   TruthDone done) = 0;
};

}  // namespace sonalto::platform
