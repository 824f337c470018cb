/*
 * Copies the webview's cookies to the store file when they change, and clears both on sign-out.
 * The work runs on spawned threads, which wait for the jar's answers through a one-shot channel.
 * Saves go through persist_cookies, which compares the jar with the file and then with a shared
 * fingerprint before it writes. Sign-out raises the shared pause flag first, so that a save
 * starting meanwhile returns at once, and lowers it after its last step.
 */
#include "shell/cookies/capture.h"

#include "platform/process.h"
#include "shell/cookies/channel.h"
#include "shell/cookies/cookie_state.h"
#include "shell/cookies/cookie_store.h"
#include "shell/cookies/webview_cookies.h"
#include "shell/region_host.h"
#include "tray/state.h"
#include "tray/window_state.h"

namespace sonalto::cookies {
namespace {

constexpr std::string_view k_main = "main";

std::expected<std::filesystem::path, std::string> cookie_file(const App& app) {
  auto data_dir = app.platform().app_data_dir();
  if (!data_dir) return std::unexpected("app_data_dir: " + data_dir.error());
  return cookie_file_path(*data_dir);
}

// Runs one jar operation that answers with a Result, and waits for it.
template <class Start>
platform::Result await_result(const App& app, Start start) {
  auto [channel, sender] = Channel<platform::Result>::open();
  auto started = start([sender](platform::Result result) { sender->send(std::move(result)); });
  // Drops this function's own reference, so that only the callback keeps the sender alive. If the
  // callback is destroyed without running, the channel closes and the wait below ends before its
  // time limit.
  sender.reset();
  if (!started) return started;
  auto received = channel->receive(app.platform(), k_listing_timeout);
  if (!received) return std::unexpected(received.error());
  return *received;
}

}  // namespace

std::expected<void, std::string> persist_cookies(const App& app, std::string_view label) {
  auto state = cookie_state(app);
  // A pause counts as success, so callers log nothing. Reading the jar during a sign-out could
  // bring back cookies that are being removed.
  if (state->paused.load()) return {};
  auto current = read_webview_cookies(app, label);
  if (!current) return std::unexpected(current.error());
  auto path = cookie_file(app);
  if (!path) return std::unexpected(path.error());
  // A signed-out or half-loaded jar never overwrites a stored sign-in, nor a file that could not
  // be read and may hold one; only signing out does.
  const StoreRead on_disk = read_cookie_store(*path);
  const SaveAction action = plan_cookie_save(on_disk, has_auth_cookie(*current));
  // Leaving before the fingerprint is exchanged keeps a skipped set from counting as saved; the
  // same set can still be written once the plan allows it.
  if (action == SaveAction::skip) return {};
  const std::string fingerprint = cookie_fingerprint(*current);
  auto previous = state->exchange_if_changed(fingerprint);
  if (!previous) return {};
  // The lambda gathers both ways to fail, moving the old file and writing the new one, so that
  // either puts the fingerprint back.
  auto saved = [&]() -> std::expected<void, std::string> {
    if (action == SaveAction::set_aside_and_write) {
      // If the old file cannot be moved, nothing is written and it stays where it is.
      if (auto aside = set_aside_unreadable_store(*path); !aside) return aside;
      log_line("[cookies] kept an unusable " + path->filename().string() + " (" + on_disk.reason +
               ") as " + path->filename().string() + std::string(k_broken_suffix));
    }
    return save_stored_cookies(*path, *current);
  }();
  // A failed write (a full disk) is tried again at the next save, not only at the next change.
  if (!saved) state->restore_after_failed_write(fingerprint, std::move(*previous));
  return saved;
}

void persist_main_webview(const App& app) {
  if (!app.platform().has_window(k_main)) return;
  if (auto saved = persist_cookies(app, k_main); !saved) {
    log_line("[cookies] persist: " + saved.error());
  }
}

void start_cookie_poll(const App& app, std::string label) {
  // The thread outlives this call, so it holds its own copies of app and label.
  auto started = app.platform().spawn("cookie-poll", [app, label] {
    auto& platform = app.platform();
    while (true) {
      platform.sleep_for(k_poll_interval);
      if (tray::quit_flag_set(app)) return;
      if (cookie_state(app)->paused.load()) continue;
      if (auto saved = persist_cookies(app, label); !saved) {
        log_line("[cookies] poll: " + saved.error());
      }
    }
  });
  if (!started) fault("failed to spawn thread");
}

void start_save_after_sign_in(const App& app, std::string label) {
  auto started = app.platform().spawn("", [app, label] {
    auto signed_in = has_auth_cookie_in_webview(app, label);
    if (!signed_in) {
      log_line("[cookies] save on auth: " + signed_in.error());
      return;
    }
    if (!*signed_in) return;
    if (auto saved = persist_cookies(app, label); !saved) {
      log_line("[cookies] save on auth: " + saved.error());
    }
  });
  if (!started) fault("failed to spawn thread");
}

std::expected<void, std::string> sign_out_clear(const App& app, std::string_view label) {
  auto& platform = app.platform();
  auto state = cookie_state(app);
  state->paused.exchange(true);
  // The inner lambda lets each early return still reach the line that lowers the pause flag; left
  // raised, it would stop later saves.
  auto result = [&]() -> std::expected<void, std::string> {
    // A failed listing still clears the browsing data below, which takes the cookies too.
    if (auto listed = list_webview_cookies(app, label)) {
      for (const auto& cookie : *listed) {
        if (!cookie.domain) continue;
        std::string_view domain = *cookie.domain;
        // Drops the one leading dot of a domain cookie before the test, as stored_from_webview
        // does, so that both pick cookies by the same rule.
        if (domain.starts_with('.')) domain.remove_prefix(1);
        if (!is_cookie_domain(domain)) continue;
        auto deleted = await_result(
            app, [&](auto done) { return platform.delete_cookie(label, cookie, std::move(done)); });
        if (!deleted) log_line("[cookies] delete failed: " + deleted.error());
      }
    }
    auto cleared = await_result(
        app, [&](auto done) { return platform.clear_browsing_data(label, std::move(done)); });
    if (!cleared) log_line("[cookies] clear browsing data: " + cleared.error());
    auto path = cookie_file(app);
    if (!path) return std::unexpected(path.error());
    if (auto written = write_empty_store(*path); !written) return written;
    // Reached only when the empty store is on disk; after a failed write the fingerprint stays as
    // it was.
    state->set_last_saved("");
    return {};
  }();
  state->paused.store(false);
  return result;
}

void start_sign_out(const App& app, url::Url home) {
  // Needs its own thread: sign_out_clear blocks until callbacks from the main thread answer.
  auto started = app.platform().spawn("", [app, home] {
    auto& platform = app.platform();
    if (!platform.has_window(k_main)) return;
    // A failed clear is only logged. The page still goes home and the window is still shown, so
    // the user is not left on the old page.
    if (auto cleared = sign_out_clear(app, k_main); !cleared) {
      log_line("[cookies] sign out: " + cleared.error());
    }
    shell::clear_host_preference(app);
    // The home follows the regional host; left there, the navigation below would store the
    // preference again at once.
    if (auto shared = app.state<shell::HomeUrl>())
      shared->update([&](url::Url& current) { current = home; });
    platform.sleep_for(k_sign_out_settle);
    if (auto navigated = platform.navigate(k_main, home.serialize()); !navigated) {
      log_line("[cookies] navigate after sign out: " + navigated.error());
    }
    tray::show_main_window(app);
  });
  if (!started) fault("failed to spawn thread");
}

}  // namespace sonalto::cookies
