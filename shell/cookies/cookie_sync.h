// Keeps the sign-in across restarts: puts cookies.json back into the webview before the service's
// first page loads, keeps the file current while the program runs, and signs out. The three
// flows share one state, here: only one of the restore and the sign-out changes the jar at a
// time, and the poll stays away from a jar being changed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/window.h"
#include "shell/cookies/cookie_store.h"
#include "shell/cookies/webview_cookies.h"

namespace sonalto::cookies {

using namespace std::chrono_literals;

// One wait before each attempt: 31.35 s in all.
inline constexpr std::array<std::chrono::milliseconds, 10> k_restore_schedule = {
    50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 8000ms, 12000ms};
inline constexpr std::chrono::seconds k_poll_interval{5};
inline constexpr std::chrono::milliseconds k_sign_out_settle{50};
// The loading page gets this long to be drawn before the service replaces it.
inline constexpr std::chrono::milliseconds k_loading_page_limit = 3s;
inline constexpr std::chrono::milliseconds k_loading_page_retry = 100ms;

class CookieSync {
 public:
  using Done = std::function<void(std::expected<void, std::string>)>;

  // `window` is the main window; its jar is the one kept. The loading page is waited for only
  // when the window is to be shown.
  CookieSync(platform::EventLoop& loop, platform::Window& window, std::filesystem::path file);

  // The restore of `stored` (the file as read once at start) on its schedule; then
  // `navigate_start` (once the loading page has been drawn, unless `window_hidden`), then the
  // poll.
  void start_restore(std::vector<StoredCookie> stored, bool window_hidden,
                     std::function<void()> navigate_start);
  // Saves the service's cookies when they changed since the last save.
  void save(Done done);
  // After a page of the service loaded: saves when the jar holds a sign-in.
  void save_after_sign_in();
  // Deletes the service's cookies and the browsing data and empties the file; then `then`.
  // A restore still running is dropped: signing out wins.
  void sign_out(std::function<void()> then);
  // A page finished loading in the window. When the restore is waiting for its loading page, it
  // asks again at once instead of at its next look.
  void on_page_finished();
  // The program is ending: the poll stops.
  void stop();
  // The window's jar, for the program's other questions of it.
  WebviewCookies& jar() { return jar_; }

  enum class Flow { idle, restoring, signing_out };
  Flow flow() const { return flow_; }
  bool polling() const { return poll_timer_.pending(); }

 private:
  void restore_attempt(std::size_t attempt);
  void finish_restore(bool window_hidden);
  void wait_for_loading_page(std::chrono::steady_clock::time_point deadline);
  void look_at_loading_page_again();
  void after_restore();
  void start_poll();
  void poll();
  void sign_out_delete(std::vector<platform::Cookie> remaining, std::function<void()> then);
  void sign_out_finish(std::function<void()> then);

  platform::EventLoop& loop_;
  platform::Window& window_;
  WebviewCookies jar_;
  std::filesystem::path file_;

  Flow flow_ = Flow::idle;
  // Renewed when a flow starts: callbacks of the flow before it are dropped.
  platform::CancelScope flow_scope_;
  bool window_hidden_ = false;
  std::function<void()> navigate_start_;
  // What the restore puts back, prepared once.
  std::vector<StoredCookie> to_restore_;
  // The next look at the loading page, while it is not drawn yet.
  struct LoadingPageLook {
    platform::Timer timer;
    platform::CancelScope::Token flow;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<LoadingPageLook> next_loading_page_look_;
  platform::Timer poll_timer_;
  // The restore's next attempt.
  platform::Timer attempt_timer_;
  bool stopped_ = false;
  // The fingerprint of the set last written or restored. Holds cookie values: never log it.
  std::string last_saved_;
};

}  // namespace sonalto::cookies
