// When the service's page cannot be loaded: which of the program's own error pages shows, and
// when the page is tried again. The rule is plain data; LoadRecovery carries it out on the loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/window.h"

namespace sonalto::shell {

inline constexpr std::string_view k_error_page_path = "/error.html";

struct FailurePlan {
  // The error page says what failed by this word: "name", "refused", "unreachable", "timeout",
  // "server", "certificate" or "other". Empty when nothing is to be shown.
  std::string reason;
  // Tries the page again on a timer. A certificate failure waits for the user, the network
  // coming back or the window being shown: trying again on a timer would not change the
  // certificate, and no try ever passes over it.
  bool retry_by_itself = false;
};

// What a failed load of the main frame leads to. Loads that were only replaced (cancelled) show
// nothing, and neither do the program's own pages (`own_scheme`), so an error page that failed
// never loops.
FailurePlan plan_load_failure(const platform::LoadFailure& failure, std::string_view own_scheme);

// The wait before the automatic try number `attempt` (0 first): 2 s, doubling, at most 30 s.
std::chrono::milliseconds retry_delay(std::size_t attempt);

// The error page for `plan` about `failed_url`: "<scheme>://app/error.html?reason=...&host=...".
std::string error_page_url(std::string_view own_scheme, const FailurePlan& plan,
                           const platform::LoadFailure& failure);

// The one line on standard error for a failure that shows the error page.
std::string failure_log_line(const platform::LoadFailure& failure, const FailurePlan& plan,
                             std::optional<std::chrono::milliseconds> next_try);

// A load of a page with no answer from its server by then fails as one that timed out, whatever
// the engine would wait (a name server that swallows queries keeps it waiting half a minute).
inline constexpr std::chrono::seconds k_response_limit{10};

// A page whose process ended is loaded afresh at most this often; beyond it the error page
// waits for the user, so a page that crashes its process every time does not spin.
inline constexpr std::size_t k_page_restarts = 3;
inline constexpr std::chrono::seconds k_page_restart_span{60};

// The reason word of the error page for a page whose process kept ending.
inline constexpr std::string_view k_crashed_reason = "crashed";

// Counts the restarts of the page within the last k_page_restart_span.
class RestartPace {
 public:
  // Whether one more restart fits now; a restart that fits is counted.
  bool admit(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> recent_;
};

// The one line on standard error for a page whose process ended.
std::string process_end_log_line(platform::WebProcessEnd why, bool restarting);

// Carries out the plan: shows the error page, tries home again with back-off while the service
// stays unreachable, and at once when asked (the network came back, the window was shown, the
// user pressed Try Again). Main thread only.
class LoadRecovery {
 public:
  struct Actions {
    std::function<void(const std::string& url)> show_page;
    // Loads the page the user was on again.
    std::function<void()> retry;
  };

  LoadRecovery(platform::EventLoop& loop, std::string own_scheme, Actions actions)
      : loop_(loop), own_scheme_(std::move(own_scheme)), actions_(std::move(actions)) {}
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

  void on_load_failed(const platform::LoadFailure& failure);
  // A load of the main frame started (or was redirected): its server has k_response_limit to
  // answer. The program's own pages need no server.
  void on_load_started(const std::string& url);
  // The server of the load under way answered.
  void on_response();
  // The page's process ended: home is loaded again, or, when that happened too often lately,
  // the error page shows until the user tries again.
  void on_web_process_ended(platform::WebProcessEnd why);
  // A page finished loading; one of the service's ends the failure.
  void on_page_finished(std::string_view url);
  // Tries again now when a failure is showing; returns whether it did. `fresh` restarts the
  // back-off (the network came back).
  bool retry_now(bool fresh);

  bool failing() const { return failing_; }

 private:
  void stop_waiting_for_answer();

  platform::EventLoop& loop_;
  const std::string own_scheme_;
  Actions actions_;
  bool failing_ = false;
  std::size_t attempt_ = 0;
  platform::Timer timer_;
  platform::Timer response_timer_;
  // The load whose server has not answered yet; empty when none is awaited.
  std::string waiting_for_answer_;
  std::string shown_page_;
  RestartPace restarts_;
};

// A page whose script runs without end (a `for(;;){}`) answers nothing, reloads included; its
// process is ended then, and the crash recovery above loads the player again.
inline constexpr std::chrono::seconds k_page_answer_limit{2};

// Watches the page's answers to the program's scripts: one missing after k_page_answer_limit
// means the page is hung, and `hung` runs, once per stall. Main thread only.
class PageWatch {
 public:
  PageWatch(platform::EventLoop& loop, std::function<void()> hung)
      : loop_(loop), hung_(std::move(hung)) {}
  PageWatch(const PageWatch&) = delete;
  PageWatch& operator=(const PageWatch&) = delete;

  // `done` for a script call, watched: it runs as `done` would when the answer comes in time.
  // An answer after the page was taken for hung is dropped.
  platform::Window::TruthDone watch(platform::Window::TruthDone done);
  // A new page is loading: the document asked may be gone without an answer, which says
  // nothing about the new one. The answers still out are dropped.
  void forget();

 private:
  platform::EventLoop& loop_;
  std::function<void()> hung_;
  std::size_t waiting_ = 0;
  platform::Timer timer_;
  // Renewed when the page is taken for hung: the answers still out no longer count.
  platform::CancelScope stall_;
};

}  // namespace sonalto::shell
