/*
 * Turns load events into an error page, a log line and a time for the next try. Free functions
 * work out the plan, the delay and the texts from their arguments alone, while LoadRecovery holds
 * the state between events: whether a failure is on, how many tries were made, which page shows
 * and which load awaits an answer. A started load arms a deadline that an answer, a failure or a
 * finished page disarms; if it runs out, it is reported through on_load_failed like the engine's
 * own failures. PageWatch separately times script answers, using a count, one timer and a token
 * that voids late answers.
 */
#include "shell/load_recovery.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/url.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::LoadFailureKind;

constexpr std::chrono::milliseconds k_first_retry = 2s;
constexpr std::chrono::milliseconds k_longest_retry = 30s;

// The empty word for a cancelled load is what makes the plan show nothing and retry nothing.
std::string reason_of(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::cancelled:
      return "";
    case LoadFailureKind::name_not_resolved:
      return "name";
    case LoadFailureKind::refused:
      return "refused";
    case LoadFailureKind::unreachable:
      return "unreachable";
    case LoadFailureKind::timed_out:
      return "timeout";
    case LoadFailureKind::certificate:
      return "certificate";
    case LoadFailureKind::http_status:
      return "server";
    case LoadFailureKind::other:
      return "other";
  }
  return "other";
}

std::string host_of(std::string_view text) {
  auto parsed = url::parse(text);
  return parsed && parsed->has_host() ? parsed->host : std::string();
}

}  // namespace

FailurePlan plan_load_failure(const platform::LoadFailure& failure, std::string_view own_scheme) {
  FailurePlan plan;
  auto page = url::parse(failure.url);
  if (page && page->scheme == own_scheme) return plan;
  // A 404 gets the empty plan and so no error page; a 503 goes on as "server" with a retry.
  if (failure.kind == LoadFailureKind::http_status && failure.http_status < 500) return plan;
  plan.reason = reason_of(failure.kind);
  plan.retry_by_itself = !plan.reason.empty() && failure.kind != LoadFailureKind::certificate;
  return plan;
}

// Attempts 0 to 3 wait 2, 4, 8 and 16 s; attempt 4 reaches 32 s and is cut to 30 s. The loop stops
// once the limit is reached, so a large attempt number cannot overflow the delay.
std::chrono::milliseconds retry_delay(std::size_t attempt) {
  auto delay = k_first_retry;
  for (std::size_t i = 0; i < attempt && delay < k_longest_retry; ++i)
    delay *= 2;
  return std::min(delay, k_longest_retry);
}

std::string error_page_url(std::string_view own_scheme, const FailurePlan& plan,
                           const platform::LoadFailure& failure) {
  std::string out = std::string(own_scheme) + "://app" + std::string(k_error_page_path) +
                    "?reason=" + url::percent_encode(plan.reason) +
                    "&host=" + url::percent_encode(host_of(failure.url));
  if (failure.kind == LoadFailureKind::http_status) {
    out += "&status=" + std::to_string(failure.http_status);
  }
  if (plan.retry_by_itself) out += "&retry=1";
  return out;
}

std::string failure_log_line(const platform::LoadFailure& failure, const FailurePlan& plan,
                             std::optional<std::chrono::milliseconds> next_try) {
  std::string line = "[page] " + failure.url + " did not load (" + plan.reason;
  if (!failure.detail.empty()) line += ": " + failure.detail;
  line += ")";
  if (next_try) {
    line += "; trying again in " + std::to_string(next_try->count() / 1000) + " s";
  } else if (failure.kind == LoadFailureKind::certificate) {
    line += "; the certificate is not passed over";
  }
  return line;
}

bool RestartPace::admit(std::chrono::steady_clock::time_point now) {
  // Times are stored oldest first, and refusals are not stored. With restarts at 0, 20 and 40 s,
  // one at 50 s is refused and one at 60 s fits again, since the first has just aged out.
  while (!recent_.empty() && now - recent_.front() >= k_page_restart_span)
    recent_.pop_front();
  if (recent_.size() >= k_page_restarts) return false;
  recent_.push_back(now);
  return true;
}

std::string process_end_log_line(platform::WebProcessEnd why, bool restarting) {
  std::string line = "[page] the page's process ended (";
  switch (why) {
    case platform::WebProcessEnd::crashed:
      line += "crashed";
      break;
    case platform::WebProcessEnd::killed:
      line += "killed";
      break;
    case platform::WebProcessEnd::out_of_memory:
      line += "out of memory";
      break;
    case platform::WebProcessEnd::ended_by_engine:
      line += "ended by the engine";
      break;
  }
  line += "); ";
  if (restarting) return line + "loading the player again";
  return line + "it ended " + std::to_string(k_page_restarts) + " times within " +
         std::to_string(k_page_restart_span.count()) + " s, so the error page waits for Try Again";
}

void LoadRecovery::on_load_started(const std::string& url) {
  // The engine asking again for a load it dropped on its way (a name server that never answers
  // gets it cancelled) keeps the first try's deadline.
  if (!waiting_for_answer_.empty() && waiting_for_answer_ == url) return;
  // A different address, such as a redirect's target, gets a full wait of its own.
  stop_waiting_for_answer();
  auto page = url::parse(url);
  if (page && page->scheme == own_scheme_) return;
  waiting_for_answer_ = url;
  response_timer_ = loop_.run_after(k_response_limit, [this, url] {
    waiting_for_answer_.clear();
    // The error page takes the place of the load still waiting, even where it already shows.
    shown_page_.clear();
    on_load_failed({url, LoadFailureKind::timed_out, 0,
                    "no answer within " + std::to_string(k_response_limit.count()) + " s"});
  });
}

void LoadRecovery::on_response() {
  stop_waiting_for_answer();
}

// Both go together: an address left behind without its timer would make on_load_started skip the
// next load of it, leaving that load with no deadline.
void LoadRecovery::stop_waiting_for_answer() {
  response_timer_.cancel();
  waiting_for_answer_.clear();
}

void LoadRecovery::on_load_failed(const platform::LoadFailure& failure) {
  // A cancelled load is no answer: what replaces it starts a wait of its own, and the engine's
  // own try again goes on with this one's.
  if (failure.kind != LoadFailureKind::cancelled) stop_waiting_for_answer();
  auto plan = plan_load_failure(failure, own_scheme_);
  // Returning before any state changes keeps a running failure and its retry timer intact.
  if (plan.reason.empty()) return;
  failing_ = true;
  timer_.cancel();
  std::optional<std::chrono::milliseconds> next;
  if (plan.retry_by_itself) {
    // The count rises with each automatic try planned, so repeated failures wait longer until a
    // service page finishes or a fresh retry resets it.
    next = retry_delay(attempt_++);
    timer_ = loop_.run_after(*next, [this] {
      if (failing_) actions_.retry();
    });
  }
  log_line(failure_log_line(failure, plan, next));
  // A failed load leaves the page on show as it was: the same error page needs no new load.
  auto page = error_page_url(own_scheme_, plan, failure);
  if (page == shown_page_) return;
  shown_page_ = page;
  actions_.show_page(page);
}

void LoadRecovery::on_web_process_ended(platform::WebProcessEnd why) {
  timer_.cancel();
  stop_waiting_for_answer();
  bool restarting = restarts_.admit(loop_.now());
  log_line(process_end_log_line(why, restarting));
  if (restarting) {
    actions_.retry();
    return;
  }
  // No timer is set here; the flag is what lets retry_now act later.
  failing_ = true;
  // The dead view shows nothing new, so the page is loaded even when it is the one on show.
  shown_page_ = std::string(own_scheme_) + "://app" + std::string(k_error_page_path) +
                "?reason=" + std::string(k_crashed_reason);
  actions_.show_page(shown_page_);
}

void LoadRecovery::on_page_finished(std::string_view url) {
  stop_waiting_for_answer();
  auto page = url::parse(url);
  // The error page finishing must not count as recovery, or it would cancel the pending retry and
  // reset the back-off.
  if (page && page->scheme == own_scheme_) return;
  failing_ = false;
  attempt_ = 0;
  shown_page_.clear();
  timer_.cancel();
}

// Without `fresh` the count stays: after three failures, a failed manual try still waits 16 s. The
// failure itself lasts until a service page finishes.
bool LoadRecovery::retry_now(bool fresh) {
  if (!failing_) return false;
  timer_.cancel();
  if (fresh) attempt_ = 0;
  actions_.retry();
  return true;
}

void PageWatch::forget() {
  waiting_ = 0;
  timer_.cancel();
  // Makes the outstanding tokens stale, so a late answer cannot lower the count below zero, where
  // it would wrap around.
  stall_.renew();
}

platform::Window::TruthDone PageWatch::watch(platform::Window::TruthDone done) {
  // Only the first call out starts the timer; later ones share its deadline, which is lifted when
  // the count returns to zero.
  if (waiting_++ == 0) {
    timer_ = loop_.run_after(k_page_answer_limit, [this] {
      // State is reset before the callback, so a watch begun from within it starts its own timer.
      waiting_ = 0;
      stall_.renew();
      hung_();
    });
  }
  return [this, token = stall_.token(),
          done = std::move(done)](std::expected<bool, std::string> answer) {
    if (token.stale()) return;
    if (--waiting_ == 0) timer_.cancel();
    done(std::move(answer));
  };
}

}  // namespace sonalto::shell
