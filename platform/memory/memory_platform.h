// An in-memory platform for the unit tests. It records what the program did (navigations,
// scripts, window operations, cookies, the tray menu, notifications, dialogs), answers the
// program's requests as the test shaped them, and steps only when the test tells it to: the
// clock is the test's, so a 30-second schedule runs in microseconds.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/window_delivery.h"

namespace sonalto::platform::memory {

class MemoryEventLoop final : public EventLoop {
 public:
  // Worker threads with these names are started but never run: a hung worker.
  std::set<std::string> held_threads = {"updater"};
  std::vector<std::string> spawned;  // names of started threads, in order
  std::optional<int> exit_code;

  // Runs queued tasks, workers and the timers due within `limit` of simulated time, in time
  // order, until nothing is left to do in that span.
  void run_for(std::chrono::milliseconds limit);
  // The same with a minute's span: enough for every schedule but the daily update check.
  void run_until_idle() { run_for(std::chrono::minutes(1)); }
  std::size_t pending_timers() const { return timers_.size(); }
  // Forgets every task and timer, and the program's callbacks with them.
  void reset();

  bool is_main_thread() const override { return true; }
  Result run_on_main(Task task) override;
  Result spawn(std::string name, Task body) override;
  std::chrono::steady_clock::time_point now() override { return now_; }
  // The test's wall clock walks with its monotonic one.
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_.time_since_epoch());
  }
  void quit(int code) override;

 protected:
  TimerId start_timer(std::chrono::milliseconds delay, Task task) override;
  void cancel_timer(TimerId timer) override;

 private:
  std::deque<Task> tasks_;
  std::deque<Task> workers_;
  struct Due {
    std::chrono::steady_clock::time_point due;
    TimerId id;
    bool operator<(const Due& other) const {
      return due != other.due ? due < other.due : id < other.id;
    }
  };
  std::map<Due, Task> timers_;
  TimerId next_timer_ = 1;
  bool ended_ = false;
  std::chrono::steady_clock::time_point now_{};
};

class MemoryCookieJar final : public CookieJar {
 public:
  explicit MemoryCookieJar(EventLoop& loop) : loop_(loop) {}

  std::vector<Cookie> cookies;
  std::optional<std::string> list_error;
  // Names whose add fails, with the error text.
  std::map<std::string, std::string> failing_adds;
  // The jar takes cookies and never answers: a stalled webview.
  bool add_hangs = false;
  // The same for listing the jar.
  bool list_hangs = false;
  int deleted = 0;
  int cleared = 0;

  void list(CookiesDone done) override;
  void add(std::vector<Cookie> cookies, AddDone done) override;
  void remove(Cookie cookie, ResultDone done) override;
  void clear_browsing_data(ResultDone done) override;

 private:
  EventLoop& loop_;
  std::vector<AddDone> hung_;
  std::vector<CookiesDone> hung_lists_;
};

class MemoryWindow final : public Window {
 public:
  // The handlers are delivered as an engine's are: the reports on a later turn of the loop.
  MemoryWindow(MemoryEventLoop& loop, WindowSpec window_spec)
      : spec(std::move(window_spec)), jar(loop), loop_(loop) {
    spec.handlers = delivered_later(std::move(spec.handlers), loop, reports_.token());
  }

  WindowSpec spec;
  std::string title;
  MemoryCookieJar jar;
  bool destroyed = false;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  // Where the window is as the window system reports it; none until the test says.
  std::optional<WindowPlace> where;
  bool always_on_top = false;
  bool decorations = true;
  bool composited = true;
  std::optional<double> native_opacity;
  std::vector<std::string> navigations;
  std::vector<bool> reloads;  // bypass_cache of each reload
  double zoom_level = 1.0;
  std::vector<std::string> scripts;
  std::vector<ScriptWorld> script_worlds;  // the world each of `scripts` ran in
  std::vector<std::string> log;            // every operation in order, e.g. "show", "above=1"
  bool playing_audio = false;
  // What the page's asynchronous scripts answer, in order of the calls; true once used up.
  std::deque<std::expected<bool, std::string>> truth_replies;
  // The page runs nothing: its scripts never answer, until its process is ended.
  bool hung = false;
  int ended_page_processes = 0;

  // What the page does; the loop then turns, so its reports have arrived.
  void finish_load(const std::string& url);
  void fail_load(const LoadFailure& failure);
  // The engine's process for the page ended, and its sound with it.
  void end_web_process(WebProcessEnd why);
  bool request_close();
  // One of the program's scripts posts on the private channel.
  void post_message(std::string_view message);

  bool exists() const override { return !destroyed; }
  void command(WindowCommand command) override;
  void cancel_downloads() override { log.emplace_back("cancel_downloads"); }
  void set_title(std::string_view text) override { title = text; }
  bool is_maximized() const override { return maximized; }
  std::optional<WindowPlace> place() const override {
    if (destroyed || !where) return std::nullopt;
    WindowPlace place = *where;
    place.maximized = maximized;
    return place;
  }
  void set_always_on_top(bool on) override;
  void set_decorations(bool on) override;
  Result set_native_opacity(double opacity) override;
  void navigate(std::string_view url) override;
  void reload(bool bypass_cache) override;
  double zoom() const override { return zoom_level; }
  void set_zoom(double zoom) override;
  void evaluate_script(std::string_view source, ScriptWorld world) override;
  void call_async_script(std::string_view body, TruthDone done) override;
  bool is_playing_audio() const override { return playing_audio; }
  void end_page_process() override;
  CookieJar& cookies() override { return jar; }

 private:
  // The reports made so far arrive; no time passes.
  void turn() { loop_.run_for(std::chrono::milliseconds(0)); }
  void report_process_end(WebProcessEnd why);

  MemoryEventLoop& loop_;
  CancelScope reports_;
};

class MemoryWindowSystem final : public WindowSystem {
 public:
  explicit MemoryWindowSystem(MemoryEventLoop& loop) : loop_(loop) {}
  std::vector<std::shared_ptr<MemoryWindow>> windows;
  std::optional<std::string> create_error;
  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) override;

 private:
  MemoryEventLoop& loop_;
};

class MemoryTrayIcon final : public TrayIcon {
 public:
  explicit MemoryTrayIcon(TrayIconSpec icon_spec) : spec(std::move(icon_spec)) {}
  TrayIconSpec spec;
  bool visible = true;
  void set_menu(std::vector<TrayMenuItem> menu) override { spec.menu = std::move(menu); }
  void set_visible(bool on) override { visible = on; }
  void set_tooltip(std::string_view tooltip) override { spec.tooltip = tooltip; }
  // A click on the menu entry with this label.
  void choose(std::string_view label);
  // A tray on the desktop took the icon, or there is none to show it.
  void set_shown(bool shown) {
    if (spec.on_shown_changed) spec.on_shown_changed(shown);
  }
};

class MemoryTrayHost final : public TrayHost {
 public:
  // The icons created, alive as long as the program keeps them.
  std::vector<MemoryTrayIcon*> icons;
  std::optional<std::string> create_error;
  std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(
      TrayIconSpec spec) override;
};

class MemoryDesktop final : public Desktop {
 public:
  std::vector<std::string> opened_uris;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::pair<std::string, std::string>> messages;
  std::optional<bool> launch_at_login;
  bool launch_at_login_fails = false;
  std::filesystem::path downloads;
  std::filesystem::path executable;
  int restarts = 0;

  Result open_uri(std::string_view uri) override;
  Result show_notification(std::string_view title, std::string_view body,
                           NotificationOptions options = {}) override;
  // The options of each notification, in the order of `notifications`.
  std::vector<NotificationOptions> notification_options;
  Result show_message(std::string_view title, std::string_view message) override;
  Result set_launch_at_login(bool enabled) override;
  std::filesystem::path downloads_dir() const override { return downloads; }
  std::expected<std::filesystem::path, std::string> executable_path() const override;
  Result restart() override;
  std::string font;
  std::string interface_font() const override { return font; }
};

class MemoryNetworkMonitor final : public NetworkMonitor {
 public:
  std::function<void(bool)> watcher;
  void watch(std::function<void(bool)> changed) override { watcher = std::move(changed); }
  std::function<void()> wake_watcher;
  void watch_wake(std::function<void()> woke) override { wake_watcher = std::move(woke); }
  // The machine woke from sleep.
  void wake() {
    if (wake_watcher) wake_watcher();
  }
  // The desktop's monitor reports the network gone or back.
  void report(bool available) {
    if (watcher) watcher(available);
  }
};

class MemoryHttp final : public Http {
 public:
  // Responses by URL; every other URL fails.
  std::map<std::string, std::expected<HttpResponse, std::string>> web;
  std::vector<HttpRequest> requests;
  // When set, answers every request instead of `web`.
  std::function<std::expected<HttpResponse, std::string>(const HttpRequest&)> handler;
  std::expected<HttpResponse, std::string> get(const HttpRequest& request) override;
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) override {
    return get(request);
  }
};

// A keyring: answers on the loop's next turn, as the service would.
class MemorySecretStore final : public SecretStore {
 public:
  explicit MemorySecretStore(MemoryEventLoop& loop) : loop_(loop) {}
  // By "<schema>/<attribute>=<value>": {label, secret}.
  std::map<std::string, std::pair<std::string, std::string>> secrets;
  // No Secret Service on this desktop: every call fails with this text.
  std::optional<std::string> missing;
  void store(const SecretKey& key, std::string label, std::string secret,
             std::function<void(Result)> done) override;
  void lookup(const SecretKey& key, std::function<void(Found)> done) override;
  void clear(const SecretKey& key, std::function<void(Result)> done) override;

 private:
  MemoryEventLoop& loop_;
};

class MemoryTokenDialog final : public TokenDialog {
 public:
  explicit MemoryTokenDialog(TokenDialogSpec dialog_spec) : spec(std::move(dialog_spec)) {}
  TokenDialogSpec spec;
  std::vector<std::string> statuses;
  bool busy = false;
  // The dialogs' pointer to the open one, cleared when this one closes.
  MemoryTokenDialog** open = nullptr;
  ~MemoryTokenDialog() override {
    if (open && *open == this) *open = nullptr;
  }
  void show_status(std::string_view text) override { statuses.emplace_back(text); }
  void set_busy(bool is_busy) override { busy = is_busy; }
};

class MemoryDialogs final : public Dialogs {
 public:
  // The dialog open now, if any.
  MemoryTokenDialog* token_dialog = nullptr;
  int token_dialogs_opened = 0;
  std::unique_ptr<TokenDialog> open_token_dialog(TokenDialogSpec spec) override;
};

class MemoryApplication final : public Application {
 public:
  explicit MemoryApplication(MemoryEventLoop& loop) : loop_(loop) {}
  // Runs setup, then the loop until it is idle; then drops what is left, as a process would.
  int run(RunHooks hooks) override;
  // What the desktop does while run() is active: from inside a test's own hooks only.
  const RunHooks& hooks() const { return hooks_; }

 private:
  MemoryEventLoop& loop_;
  RunHooks hooks_;
};

class MemoryMediaPlayer final : public MediaPlayer {
 public:
  explicit MemoryMediaPlayer(PlayerSpec player_spec) : spec(std::move(player_spec)) {}
  PlayerSpec spec;
  std::vector<PlayerState> updates;
  std::vector<std::int64_t> seeks;
  void update(const PlayerState& state) override { updates.push_back(state); }
  void seeked(std::int64_t position_us) override { seeks.push_back(position_us); }
  // A client's request, as the bus would deliver it.
  void request(PlayerRequest request) { spec.on_request(request); }
};

class MemoryMedia final : public Media {
 public:
  // The published player while the program keeps it.
  MemoryMediaPlayer* player = nullptr;
  std::optional<std::string> publish_error;
  std::vector<bool> inhibits;  // every change asked for, in order
  bool inhibited = false;

  std::expected<std::unique_ptr<MediaPlayer>, std::string> publish_player(PlayerSpec spec) override;
  void set_suspend_inhibited(bool on, std::string_view reason) override;
};

struct MemoryPlatform {
  MemoryEventLoop loop;
  MemoryApplication application{loop};
  MemoryWindowSystem windows{loop};
  MemoryTrayHost tray;
  MemoryDesktop desktop;
  MemoryHttp http;
  MemoryMedia media;
  MemoryNetworkMonitor network;
  MemorySecretStore secrets{loop};
  MemoryDialogs dialogs;

  Platform platform() {
    return {application, loop, windows, tray, desktop, http, media, network, secrets, dialogs};
  }
  // The first window the program made.
  MemoryWindow& window() { return *windows.windows.at(0); }
  MemoryTrayIcon& tray_icon() { return *tray.icons.at(0); }
};

}  // namespace sonalto::platform::memory
