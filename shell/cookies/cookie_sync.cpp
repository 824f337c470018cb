#include "shell/cookies/cookie_sync.h"

#include <algorithm>

#include "platform/deadline.h"
#include "platform/process.h"

namespace sonalto::cookies {
namespace {

// True once the program's own loading page has been drawn: two animation frames after it
// loaded. Pages that are not shown draw no frames, so the wait is bounded.
constexpr std::string_view k_loading_page_drawn = R"js(
if (location.protocol !== "sonalto:") return false;
if (document.readyState !== "complete") {
  await new Promise((loaded) => addEventListener("load", loaded, { once: true }));
}
await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
return true;
)js";

void log_failure(std::string_view prefix, const std::expected<void, std::string>& outcome) {
  if (!outcome) log_line(std::string(prefix) + outcome.error());
}

}  // namespace

CookieSync::CookieSync(platform::EventLoop& loop, platform::Window& window,
                       std::filesystem::path file)
    : loop_(loop), window_(window), jar_(loop, window.cookies()), file_(std::move(file)) {}

void CookieSync::start_restore(std::vector<StoredCookie> stored, bool window_hidden,
                               std::function<void()> navigate_start) {
  flow_ = Flow::restoring;
  flow_scope_.renew();
  window_hidden_ = window_hidden;
  to_restore_ = prepare_for_restore(std::move(stored), jar_.unix_now());
  navigate_start_ = std::move(navigate_start);
  attempt_timer_ = loop_.run_after(k_restore_schedule.front(), [this] { restore_attempt(0); });
}

void CookieSync::restore_attempt(std::size_t attempt) {
  auto flow = flow_scope_.token();
  auto retry = [this, attempt, flow](const std::string& error) {
    if (flow.stale()) return;
    log_line("[cookies] restore retry: " + error);
    if (attempt + 1 == k_restore_schedule.size()) return finish_restore(window_hidden_);
    attempt_timer_ = loop_.run_after(k_restore_schedule[attempt + 1],
                                     [this, attempt] { restore_attempt(attempt + 1); });
  };
  auto succeeded = [this, flow](std::size_t applied) {
    if (flow.stale()) return;
    log_line("[cookies] applied " + std::to_string(applied) + " cookies from disk");
    log_line("[cookies] restored persisted Orchard cookies");
    // No settling time: the jar answered each cookie once it held it, and the auth check read
    // the sign-in back from it.
    finish_restore(window_hidden_);
  };

  const auto& prepared = to_restore_;
  if (prepared.empty()) {
    log_line("[cookies] no persisted cookies");
    return finish_restore(window_hidden_);
  }
  bool signed_in = has_auth_cookie(prepared);
  auto fingerprint = cookie_fingerprint(prepared);
  jar_.apply(prepared, [this, flow, signed_in, fingerprint = std::move(fingerprint), retry,
                        succeeded](std::expected<std::size_t, std::string> applied) {
    if (flow.stale()) return;
    if (!applied) return retry(applied.error());
    last_saved_ = fingerprint;
    if (!signed_in) return succeeded(*applied);
    jar_.has_auth_cookie(
        [retry, succeeded, count = *applied](std::expected<bool, std::string> present) {
          if (!present) return retry("auth check after restore: " + present.error());
          if (!*present) return retry("auth cookies missing in webview after restore");
          succeeded(count);
        });
  });
}

void CookieSync::finish_restore(bool window_hidden) {
  // The jar is ours again: saves may run while the service's first page comes up.
  flow_ = Flow::idle;
  to_restore_.clear();
  if (window_hidden) return after_restore();
  wait_for_loading_page(loop_.now() + k_loading_page_limit);
}

// The service's first page takes the place of the loading page; without this wait a fast
// restore replaces it before it was ever drawn, and the user looks at a blank window instead.
void CookieSync::wait_for_loading_page(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - loop_.now());
  if (left <= 0ms) return after_restore();
  using Drawn = std::optional<std::expected<bool, std::string>>;
  std::function<void(Drawn)> answered = [this, deadline, flow = flow_scope_.token()](Drawn drawn) {
    if (flow.stale()) return;
    if (!drawn || (*drawn && **drawn)) return after_restore();
    auto timer = loop_.run_after(k_loading_page_retry, [this] { look_at_loading_page_again(); });
    next_loading_page_look_ = LoadingPageLook{std::move(timer), flow, deadline};
  };
  auto bounded = platform::within<Drawn>(loop_, left, std::move(answered), std::nullopt);
  window_.call_async_script(
      k_loading_page_drawn,
      [bounded](std::expected<bool, std::string> drawn) { bounded(std::move(drawn)); });
}

// The loading page is usually not there yet at the first look: the engine is still starting its
// web process. Its load is the moment to look again.
void CookieSync::on_page_finished() {
  if (!next_loading_page_look_) return;
  next_loading_page_look_->timer.cancel();
  look_at_loading_page_again();
}

void CookieSync::look_at_loading_page_again() {
  auto look = std::exchange(next_loading_page_look_, std::nullopt);
  if (look && !look->flow.stale()) wait_for_loading_page(look->deadline);
}

void CookieSync::after_restore() {
  if (auto navigate = std::exchange(navigate_start_, nullptr)) navigate();
  start_poll();
}

void CookieSync::start_poll() {
  if (poll_timer_.pending() || stopped_) return;
  poll_timer_ = loop_.run_after(k_poll_interval, [this] { poll(); });
}

void CookieSync::poll() {
  if (stopped_) return;
  if (flow_ == Flow::idle) save([](auto saved) { log_failure("[cookies] poll: ", saved); });
  start_poll();
}

void CookieSync::save(Done done) {
  if (flow_ != Flow::idle) return done({});
  // Saves may overlap (the poll's and the one at quit): each writes in one step on the main
  // thread, and the fingerprint keeps an unchanged set from being written twice.
  jar_.read([this, done = std::move(done), flow = flow_scope_.token()](
                std::expected<std::vector<StoredCookie>, std::string> jar) {
    // A restore or sign-out that began meanwhile owns the jar and the file now.
    if (flow.stale() || flow_ != Flow::idle) return done({});
    if (!jar) return done(std::unexpected(jar.error()));
    // A signed-out or half-loaded jar never overwrites a stored sign-in, nor a file that could
    // not be read and may hold one; only signing out does.
    const StoreRead on_disk = read_cookie_store(file_);
    const SaveAction action = plan_cookie_save(on_disk, has_auth_cookie(*jar));
    if (action == SaveAction::skip) return done({});
    auto fingerprint = cookie_fingerprint(*jar);
    if (fingerprint == last_saved_ && action == SaveAction::write) return done({});
    if (action == SaveAction::set_aside_and_write) {
      if (auto aside = set_aside_unreadable_store(file_); !aside) return done(aside);
      const auto name = file_.filename().string();
      log_line("[cookies] kept an unusable " + name + " (" + on_disk.reason + ") as " + name +
               std::string(k_broken_suffix));
    }
    auto saved = save_stored_cookies(file_, *jar);
    // A failed write is tried again at the next save, the one at exit included.
    if (saved) last_saved_ = std::move(fingerprint);
    done(saved);
  });
}

void CookieSync::save_after_sign_in() {
  jar_.has_auth_cookie([this](std::expected<bool, std::string> signed_in) {
    if (!signed_in) return log_line("[cookies] save on auth: " + signed_in.error());
    if (!*signed_in) return;
    save([](auto saved) { log_failure("[cookies] save on auth: ", saved); });
  });
}

void CookieSync::sign_out(std::function<void()> then) {
  flow_ = Flow::signing_out;
  to_restore_.clear();
  flow_scope_.renew();
  // The restore's next attempt is dropped with it.
  attempt_timer_.cancel();
  jar_.list([this, flow = flow_scope_.token(), then = std::move(then)](
                std::expected<std::vector<platform::Cookie>, std::string> listed) mutable {
    if (flow.stale()) return;
    // A failed listing still clears the browsing data below, which takes the cookies too.
    std::vector<platform::Cookie> service_cookies;
    if (listed) {
      for (auto& cookie : *listed) {
        if (!cookie.domain) continue;
        std::string_view domain = *cookie.domain;
        if (domain.starts_with('.')) domain.remove_prefix(1);
        if (is_cookie_domain(domain)) service_cookies.push_back(std::move(cookie));
      }
    }
    // Deleted from the back: the order the jar listed them in.
    std::reverse(service_cookies.begin(), service_cookies.end());
    sign_out_delete(std::move(service_cookies), std::move(then));
  });
}

void CookieSync::sign_out_delete(std::vector<platform::Cookie> remaining,
                                 std::function<void()> then) {
  auto flow = flow_scope_.token();
  if (remaining.empty()) {
    jar_.clear_browsing_data([this, flow, then = std::move(then)](auto cleared) mutable {
      if (flow.stale()) return;
      log_failure("[cookies] clear browsing data: ", cleared);
      sign_out_finish(std::move(then));
    });
    return;
  }
  auto cookie = std::move(remaining.back());
  remaining.pop_back();
  jar_.remove(std::move(cookie), [this, flow, remaining = std::move(remaining),
                                  then = std::move(then)](auto deleted) mutable {
    if (flow.stale()) return;
    log_failure("[cookies] delete failed: ", deleted);
    sign_out_delete(std::move(remaining), std::move(then));
  });
}

void CookieSync::sign_out_finish(std::function<void()> then) {
  if (auto emptied = write_empty_store(file_); emptied) {
    last_saved_.clear();
  } else {
    log_line("[cookies] sign out: " + emptied.error());
  }
  flow_ = Flow::idle;
  // A restore cut short by the sign-out never started the poll.
  navigate_start_ = nullptr;
  then();
  start_poll();
}

void CookieSync::stop() {
  stopped_ = true;
  poll_timer_.cancel();
  attempt_timer_.cancel();
}

}  // namespace sonalto::cookies
