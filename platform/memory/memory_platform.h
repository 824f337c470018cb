// An in-memory platform for the unit tests: it records what the program did to its windows,
// runs queued main-thread tasks and spawned workers only when the test steps it, and keeps a
// clock of its own, so a 30-second schedule runs in microseconds.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sonalto::platform::memory {

struct MemoryWindow {
  WebviewWindowSpec spec;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool always_on_top = false;
  bool decorations = true;
  bool shadow = false;
  std::optional<double> native_opacity;
  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  std::vector<std::string> log;  // every operation in order, e.g. "show", "above=1"
};

class MemoryPlatform final : public Platform {
 public:
  // Shaping the world the program sees.
  std::vector<std::string> arguments = {"sonalto"};
  std::filesystem::path data_dir;
  bool composited = true;
  // Spawned threads with these names are started but never run: a hung worker. The threads
  // that live until the program quits are held unless a test lets them run.
  std::set<std::string> held_threads = {"updater", "cookie-poll"};

  // Drops every callback the program left here. Those callbacks hold the application handle,
  // which holds this platform: without this a test would leak the whole program.
  void reset();

  // Stepping.
  // Runs queued main-thread tasks and spawned workers until none is left.
  void run_until_idle();
  int run(RunHooks hooks) override;
  const RunHooks& hooks() const { return hooks_; }
  // What a user or the desktop does.
  bool request_exit();  // true when the program held it off
  bool request_close(const std::string& label);
  void finish_load(const std::string& label, const std::string& url);

  // What happened.
  std::optional<int> exit_code;
  std::vector<std::string> spawned;  // names of started threads, in order ("" unnamed)
  std::map<std::string, MemoryWindow, std::less<>> windows;
  std::chrono::milliseconds slept{0};
  struct TrayIcon {
    TrayIconSpec spec;
    bool visible = true;
  };
  std::map<std::string, TrayIcon, std::less<>> tray_icons;
  std::vector<std::string> opened_uris;
  std::optional<bool> launch_at_login;
  std::vector<std::pair<std::string, std::string>> notifications;
  // The webview's cookie jar, and what the cookie operations answer.
  std::vector<Cookie> jar;
  std::optional<std::string> list_error;
  // Names whose add fails, with the error text.
  std::map<std::string, std::string> failing_adds;
  bool add_hangs = false;
  std::vector<AddDone> hung_adds;  // kept alive: a stalled main thread still owes the answer
  int deleted = 0;
  int cleared = 0;
  std::filesystem::path downloads;
  // The web as far as the program can see: responses by URL, and every request made.
  std::map<std::string, std::expected<HttpResponse, std::string>> web;
  std::vector<HttpRequest> requests;
  std::vector<std::pair<std::string, std::string>> messages;
  std::filesystem::path executable;
  int restarts = 0;
  bool launch_at_login_fails = false;
  MemoryWindow& window(std::string_view label);

  // Platform.
  bool is_main_thread() const override { return !in_worker_; }
  Result run_on_main(std::function<void()> task) override;
  Result spawn(std::string name, std::function<void()> body) override;
  void exit(int code) override;
  std::chrono::system_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
  bool wait_for(Completion& done, std::chrono::milliseconds timeout) override;
  std::vector<std::string> args() const override { return arguments; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  Result create_webview_window(WebviewWindowSpec spec) override;
  std::vector<std::string> window_labels() override;
  Result window_command(std::string_view label, WindowCommand command) override;
  std::expected<bool, std::string> is_maximized(std::string_view label) override;
  Result set_always_on_top(std::string_view label, bool on) override;
  Result set_decorations(std::string_view label, bool on) override;
  Result set_shadow(std::string_view label, bool on) override;
  Result set_background_color(std::string_view label, Rgba color) override;
  Result set_webview_background_color(std::string_view label, Rgba color) override;
  Result set_native_opacity(std::string_view label, double opacity) override;
  Result create_tray_icon(TrayIconSpec spec) override;
  Result set_tray_menu(std::string_view id, std::vector<TrayMenuItem> menu) override;
  Result set_tray_visible(std::string_view id, bool visible) override;
  Result open_uri(std::string_view uri) override;
  Result set_launch_at_login(bool enabled) override;
  Result show_notification(std::string_view title, std::string_view body) override;
  std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) override;
  Result show_message(std::string_view title, std::string_view message) override;
  std::expected<std::filesystem::path, std::string> executable_path() const override;
  Result restart() override;
  std::filesystem::path downloads_dir() const override { return downloads; }
  Result list_cookies(std::string_view label, CookiesDone done) override;
  Result add_cookies(std::string_view label, std::vector<Cookie> cookies, AddDone done) override;
  Result delete_cookie(std::string_view label, Cookie cookie, ResultDone done) override;
  Result clear_browsing_data(std::string_view label, ResultDone done) override;
  Result navigate(std::string_view label, std::string_view url) override;
  Result evaluate_script(std::string_view label, std::string_view source) override;
  Result call_async_script(std::string_view label, std::string_view body, TruthDone done) override;

 private:
  MemoryWindow* find(std::string_view label);
  RunHooks hooks_;
  std::deque<std::function<void()>> main_tasks_;
  std::deque<std::function<void()>> workers_;
  bool in_worker_ = false;
  bool loop_ended_ = false;
  std::chrono::system_clock::time_point now_ =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
};

}  // namespace sonalto::platform::memory
