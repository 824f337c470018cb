/*
 * Runs the cookie restore on a worker of its own, which paces the attempts, then opens the start
 * page and starts the cookie poll. Each attempt reads the cookie file afresh, applies its records
 * to the webview and, for a signed-in set, asks the webview whether the sign-in is there. An error
 * leads to another attempt, while an empty store ends the loop at once. The navigation and the
 * poll follow however the attempts ended.
 */
#include "shell/cookies/restore.h"

#include "platform/process.h"
#include "shell/cookies/capture.h"
#include "shell/cookies/channel.h"
#include "shell/cookies/cookie_state.h"
#include "shell/cookies/cookie_store.h"
#include "shell/cookies/webview_cookies.h"
#include "tray/window_state.h"

namespace sonalto::cookies {
namespace {

// True once the program's own loading page has been drawn: two animation frames after it
// loaded. Pages that are not shown draw no frames, so the caller bounds the wait.
constexpr std::string_view k_loading_page_drawn = R"js(
if (location.protocol !== "sonalto:") return false;
if (document.readyState !== "complete") {
  await new Promise((loaded) => addEventListener("load", loaded, { once: true }));
}
await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
return true;
)js";
constexpr std::chrono::milliseconds k_loading_page_limit = 3s;
constexpr std::chrono::milliseconds k_loading_page_retry = 100ms;

// The service's first page takes the place of the loading page; without this wait a fast
// restore replaces it before it was ever drawn, and the user looks at a blank window instead.
void wait_until_loading_page_drawn(const App& app, std::string_view label) {
  if (tray::started_minimised(app)) return;
  auto& platform = app.platform();
  auto deadline = platform.now() + k_loading_page_limit;
  using Drawn = std::expected<bool, std::string>;
  while (platform.now() < deadline) {
    auto [channel, sender] = Channel<Drawn>::open();
    auto started = platform.call_async_script(
        label, k_loading_page_drawn, [sender](Drawn drawn) { sender->send(std::move(drawn)); });
    sender.reset();
    if (!started) return;
    // All looks share one deadline: a "not yet" after 400 ms is followed by a look at about 500
    // ms, which may wait 2.5 s at most.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform.now());
    auto drawn = channel->receive(platform, left);
    if (!drawn) return;
    // False (another page is still in the window) or a script error leads to another look after
    // the pause.
    if (*drawn && **drawn) return;
    platform.sleep_for(k_loading_page_retry);
  }
}

}  // namespace

std::expected<bool, std::string> restore_cookies(const App& app, std::string_view label) {
  auto data_dir = app.platform().app_data_dir();
  if (!data_dir) return std::unexpected("app_data_dir: " + data_dir.error());
  auto stored = load_stored_cookies(cookie_file_path(*data_dir));
  // No file, an unusable one and the "[]" left by signing out all end here as false, which the
  // worker does not retry.
  if (!stored) return false;
  auto prepared = prepare_for_restore(std::move(*stored), unix_now(app));
  if (prepared.empty()) return false;
  bool signed_in = has_auth_cookie(prepared);

  auto state = cookie_state(app);
  state->paused.exchange(true);
  // The lambda lets each early return below still reach the line that lowers `paused`.
  auto result = [&]() -> std::expected<bool, std::string> {
    auto applied = apply_cookies(app, label, prepared);
    if (!applied) return std::unexpected(applied.error());
    // Recorded before the sign-in check, so it stays set even when that check fails the attempt.
    state->set_last_saved(cookie_fingerprint(prepared));
    // A set without a sign-in skips the check, which would otherwise fail every attempt.
    if (signed_in) {
      auto present = has_auth_cookie_in_webview(app, label);
      if (!present) return std::unexpected("auth check after restore: " + present.error());
      if (!*present)
        return std::unexpected(std::string("auth cookies missing in webview after restore"));
    }
    log_line("[cookies] applied " + std::to_string(*applied) + " cookies from disk");
    return true;
  }();
  state->paused.store(false);
  return result;
}

void start_cookie_restore(const App& app, std::string label, url::Url start_url) {
  auto started = app.platform().spawn("", [app, label, start_url] {
    auto& platform = app.platform();
    // The waits add up, plus the time the attempts take: tries come no earlier than 50, 150 and
    // 350 ms. After the tenth failure the loop simply runs out.
    for (auto wait : k_restore_schedule) {
      platform.sleep_for(wait);
      auto restored = restore_cookies(app, label);
      if (!restored) {
        log_line("[cookies] restore retry: " + restored.error());
        continue;
      }
      if (*restored) {
        log_line("[cookies] restored persisted Orchard cookies");
        platform.sleep_for(k_restore_settle);
      } else {
        log_line("[cookies] no persisted cookies");
      }
      break;
    }
    wait_until_loading_page_drawn(app, label);
    if (auto navigated = platform.navigate(label, start_url.serialize()); !navigated) {
      log_line("[cookies] navigate after restore: " + navigated.error());
    }
    start_cookie_poll(app, label);
  });
  if (!started) fault("failed to spawn thread");
}

}  // namespace sonalto::cookies
