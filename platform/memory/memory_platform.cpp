/*
 * Plays the desktop to a single-threaded test: work the program asks for is queued on one
 * MemoryEventLoop and runs only when run_for steps it, on a clock that moves only there. Requests
 * are recorded or change plain fields, and most asynchronous answers are posted back through
 * run_on_main, so callbacks arrive on a later turn, not inside the call. Window events go the
 * other way: the test raises one, the wrapped handlers queue it, and a zero-length run delivers
 * it. Those queued answers capture the object that made them, so it has to outlive them or the
 * queue must be reset first.
 */
#include "platform/memory/memory_platform.h"

#include <algorithm>
#include <utility>

namespace sonalto::platform::memory {

// Takes one item per pass, tasks before workers before timers, so whatever a timer queues is
// finished before the next timer fires. The span's end is included: with a limit of 100 ms, timers
// at 30 and 100 ms run, one at 101 ms stays, and the clock stops at 100. Work that keeps queuing
// more work without delay keeps this from returning.
void MemoryEventLoop::run_for(std::chrono::milliseconds limit) {
  auto end = now_ + limit;
  while (true) {
    if (!tasks_.empty()) {
      // Moved out and popped before the call, because the task may queue more work, reset the loop
      // or run it again from inside.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    } else if (!workers_.empty()) {
      auto body = std::move(workers_.front());
      workers_.pop_front();
      body();
    } else if (!timers_.empty() && timers_.begin()->first.due <= end) {
      // Extracting the node keeps the task alive while it runs, and lets it start or cancel
      // timers, its own included, without disturbing the map.
      auto node = timers_.extract(timers_.begin());
      now_ = std::max(now_, node.key().due);
      node.mapped()();
    } else {
      break;
    }
  }
  // A callback may have called run_for with a longer limit and moved the clock past this end; time
  // must not go back.
  now_ = std::max(now_, end);
}

// Pending work is destroyed without being run. The clock, the timer ids, the exit code and the
// ended state stay as they were.
void MemoryEventLoop::reset() {
  // Taken out first: what a task holds may cancel a timer of this loop as it goes.
  auto tasks = std::exchange(tasks_, {});
  auto workers = std::exchange(workers_, {});
  auto timers = std::exchange(timers_, {});
}

// After quit() the task is refused and destroyed unrun, so a caller that discards the Result never
// sees its callback called.
Result MemoryEventLoop::run_on_main(Task task) {
  if (ended_) return std::unexpected(std::string("the event loop has ended"));
  tasks_.push_back(std::move(task));
  return {};
}

// The id in the key keeps timers with the same due time apart and in the order they were started:
// of two 50 ms timers started together, the lower id fires first.
TimerId MemoryEventLoop::start_timer(std::chrono::milliseconds delay, Task task) {
  auto id = next_timer_++;
  timers_.emplace(Due{now_ + delay, id}, std::move(task));
  return id;
}

// The map is ordered by due time first, so finding an id alone takes a full scan. An id that has
// fired or was cancelled matches nothing.
void MemoryEventLoop::cancel_timer(TimerId timer) {
  std::erase_if(timers_, [timer](const auto& entry) { return entry.first.id == timer; });
}

// A held name is still recorded and reported as started, but its body is dropped. Other bodies run
// on the loop's own thread, inside run_for.
Result MemoryEventLoop::spawn(std::string name, Task body) {
  spawned.push_back(name);
  if (!held_threads.contains(name)) workers_.push_back(std::move(body));
  return {};
}

// The first code wins: quit(0) followed by quit(3) leaves 0. Work already queued still runs; only
// new run_on_main tasks are refused.
void MemoryEventLoop::quit(int code) {
  if (!exit_code) exit_code = code;
  ended_ = true;
}

// The error and the cookies are read when the task runs, so a change made between the call and the
// turn shows in the answer.
void MemoryCookieJar::list(CookiesDone done) {
  if (list_hangs) {
    hung_lists_.push_back(std::move(done));
    return;
  }
  (void)loop_.run_on_main([this, done = std::move(done)] {
    if (list_error) return done(std::unexpected(*list_error));
    done(cookies);
  });
}

void MemoryCookieJar::add(std::vector<Cookie> added, AddDone done) {
  if (add_hangs) {
    hung_.push_back(std::move(done));  // owed, never paid
    return;
  }
  (void)loop_.run_on_main([this, added = std::move(added), done = std::move(done)] {
    // One entry per cookie in the order given, empty for success. Adding a and b where b is set to
    // fail gives "" and then "add_cookie b: " with its text.
    std::vector<std::string> errors;
    for (const auto& cookie : added) {
      auto failing = failing_adds.find(cookie.name);
      if (failing != failing_adds.end()) {
        errors.push_back("add_cookie " + cookie.name + ": " + failing->second);
        continue;
      }
      // Name, domain and path together identify a cookie; an older match is replaced and the new
      // one goes to the end.
      std::erase_if(cookies, [&](const Cookie& each) {
        return each.name == cookie.name && each.domain == cookie.domain && each.path == cookie.path;
      });
      cookies.push_back(cookie);
      errors.emplace_back();
    }
    done(std::move(errors));
  });
}

void MemoryCookieJar::remove(Cookie cookie, ResultDone done) {
  (void)loop_.run_on_main([this, cookie = std::move(cookie), done = std::move(done)] {
    // Removing a cookie that is not in the jar adds 0 and still reports success.
    deleted += static_cast<int>(std::erase_if(cookies, [&](const Cookie& each) {
      return each.name == cookie.name && each.domain == cookie.domain && each.path == cookie.path;
    }));
    done({});
  });
}

void MemoryCookieJar::clear_browsing_data(ResultDone done) {
  (void)loop_.run_on_main([this, done = std::move(done)] {
    cookies.clear();
    ++cleared;
    done({});
  });
}

// The turn also runs other queued tasks and workers, and timers already due.
void MemoryWindow::finish_load(const std::string& url) {
  if (spec.handlers.on_page_load) spec.handlers.on_page_load(LoadEvent::finished, url);
  turn();
}

void MemoryWindow::fail_load(const LoadFailure& failure) {
  if (spec.handlers.on_load_failed) spec.handlers.on_load_failed(failure);
  turn();
}

void MemoryWindow::end_web_process(WebProcessEnd why) {
  report_process_end(why);
  turn();
}

// The flag falls before the handlers run, so one that asks is_playing_audio gets false. The sound
// report goes out even if nothing was playing.
void MemoryWindow::report_process_end(WebProcessEnd why) {
  // As the GTK window does: the sound went with the process.
  playing_audio = false;
  if (spec.handlers.on_playing_audio_changed) spec.handlers.on_playing_audio_changed(false);
  if (spec.handlers.on_web_process_ended) spec.handlers.on_web_process_ended(why);
}

// Unlike end_web_process this does not turn the loop, as the program itself calls it. Scripts sent
// from now on are answered again; those swallowed while hung stay unanswered.
void MemoryWindow::end_page_process() {
  ++ended_page_processes;
  hung = false;
  // As the engines do: the end is reported on a later turn of the loop.
  (void)loop_.run_on_main([this] { report_process_end(WebProcessEnd::ended_by_engine); });
}

// Returns true when the handler keeps the window open; without a handler the window is destroyed.
bool MemoryWindow::request_close() {
  bool kept = spec.handlers.on_close_requested && spec.handlers.on_close_requested();
  if (!kept) command(WindowCommand::destroy);
  return kept;
}

// Nothing is logged after destroy, so "destroy" appears at most once and comes last among the
// commands. Present and focus are only logged and leave `visible` alone.
void MemoryWindow::command(WindowCommand command) {
  if (destroyed) return;
  switch (command) {
    case WindowCommand::show:
      visible = true;
      log.emplace_back("show");
      break;
    case WindowCommand::hide:
      visible = false;
      log.emplace_back("hide");
      break;
    case WindowCommand::minimize:
      minimized = true;
      log.emplace_back("minimize");
      break;
    case WindowCommand::unminimize:
      minimized = false;
      log.emplace_back("unminimize");
      break;
    case WindowCommand::maximize:
      maximized = true;
      log.emplace_back("maximize");
      break;
    case WindowCommand::unmaximize:
      maximized = false;
      log.emplace_back("unmaximize");
      break;
    case WindowCommand::present:
      log.emplace_back("present");
      break;
    case WindowCommand::focus:
      log.emplace_back("focus");
      break;
    case WindowCommand::destroy:
      destroyed = true;
      reports_.renew();
      visible = false;
      log.emplace_back("destroy");
      break;
  }
}

void MemoryWindow::set_always_on_top(bool on) {
  if (destroyed) return;
  always_on_top = on;
  log.push_back(on ? "above=1" : "above=0");
}

void MemoryWindow::set_decorations(bool on) {
  if (destroyed) return;
  decorations = on;
  log.push_back(on ? "decorations=1" : "decorations=0");
}

Result MemoryWindow::set_native_opacity(double opacity) {
  if (destroyed) return std::unexpected(std::string("the window is gone"));
  if (!composited) return std::unexpected(std::string("the screen does not blend windows"));
  native_opacity = opacity;
  return {};
}

void MemoryWindow::navigate(std::string_view url) {
  if (!destroyed) navigations.emplace_back(url);
}

void MemoryWindow::reload(bool bypass_cache) {
  if (!destroyed) reloads.push_back(bypass_cache);
}

void MemoryWindow::set_zoom(double zoom) {
  if (!destroyed) zoom_level = zoom;
}

void MemoryWindow::evaluate_script(std::string_view source, ScriptWorld world) {
  if (destroyed) return;
  // Both lists grow together, here and in call_async_script, so the same index describes one
  // script.
  scripts.emplace_back(source);
  script_worlds.push_back(world);
}

void MemoryWindow::post_message(std::string_view message) {
  if (!destroyed && spec.handlers.on_page_message) spec.handlers.on_page_message(message);
  turn();
}

// A destroyed window answers inside the call, any other on a later turn. The reply is taken at
// call time, which ties replies to call order: with only false queued, the first call gets false
// and the second true.
void MemoryWindow::call_async_script(std::string_view body, TruthDone done) {
  if (destroyed) return done(std::unexpected(std::string("the window is gone")));
  scripts.emplace_back(body);
  script_worlds.push_back(ScriptWorld::page);
  // The script is recorded, but `done` is dropped uncalled and no queued reply is used up.
  if (hung) return;
  std::expected<bool, std::string> reply = true;
  if (!truth_replies.empty()) {
    reply = std::move(truth_replies.front());
    truth_replies.pop_front();
  }
  (void)loop_.run_on_main(
      [done = std::move(done), reply = std::move(reply)] { done(std::move(reply)); });
}

std::expected<std::shared_ptr<Window>, std::string> MemoryWindowSystem::create_window(
    WindowSpec spec) {
  if (create_error) return std::unexpected(*create_error);
  auto window = std::make_shared<MemoryWindow>(loop_, std::move(spec));
  window->decorations = window->spec.decorations;
  // The initial address counts as the first navigation, so later navigate() calls start at index
  // 1.
  window->navigations.push_back(window->spec.initial_url);
  windows.push_back(window);
  return window;
}

void MemoryTrayIcon::choose(std::string_view label) {
  for (const auto& item : spec.menu) {
    // The first entry with the label wins. Returning at once matters, since the callback may
    // replace the menu this loop is walking.
    if (item.label == label && spec.on_menu) return spec.on_menu(item.id);
  }
}

std::expected<std::unique_ptr<TrayIcon>, std::string> MemoryTrayHost::create_tray_icon(
    TrayIconSpec spec) {
  if (create_error) return std::unexpected(*create_error);
  auto icon = std::make_unique<MemoryTrayIcon>(std::move(spec));
  icons.push_back(icon.get());
  return icon;
}

Result MemoryDesktop::open_uri(std::string_view uri) {
  opened_uris.emplace_back(uri);
  return {};
}

Result MemoryDesktop::show_notification(std::string_view title, std::string_view body,
                                        NotificationOptions options) {
  notifications.emplace_back(title, body);
  notification_options.push_back(std::move(options));
  return {};
}

Result MemoryDesktop::show_message(std::string_view title, std::string_view message) {
  messages.emplace_back(title, message);
  return {};
}

Result MemoryDesktop::set_launch_at_login(bool enabled) {
  if (launch_at_login_fails) return std::unexpected(std::string("read-only folder"));
  launch_at_login = enabled;
  return {};
}

std::expected<std::filesystem::path, std::string> MemoryDesktop::executable_path() const {
  if (executable.empty()) return std::unexpected(std::string("no executable"));
  return executable;
}

Result MemoryDesktop::restart() {
  ++restarts;
  return {};
}

std::expected<HttpResponse, std::string> MemoryHttp::get(const HttpRequest& request) {
  // Recorded before the answer is chosen, so failed requests are listed too.
  requests.push_back(request);
  if (handler) return handler(request);
  auto found = web.find(request.url);
  if (found == web.end()) return std::unexpected("no page at " + request.url);
  return found->second;
}

namespace {
std::string secret_name(const SecretKey& key) {
  return key.schema + "/" + key.attribute + "=" + key.value;
}
}  // namespace

// The map changes at once and only the answer waits, so a lookup made before the loop turns
// already sees the secret.
void MemorySecretStore::store(const SecretKey& key, std::string label, std::string secret,
                              std::function<void(Result)> done) {
  if (missing) {
    (void)loop_.run_on_main([done, error = *missing] { done(std::unexpected(error)); });
    return;
  }
  secrets[secret_name(key)] = {std::move(label), std::move(secret)};
  (void)loop_.run_on_main([done] { done({}); });
}

void MemorySecretStore::lookup(const SecretKey& key, std::function<void(Found)> done) {
  if (missing) {
    (void)loop_.run_on_main([done, error = *missing] { done(std::unexpected(error)); });
    return;
  }
  // An absent key is a successful answer holding nothing, distinct from the error for a missing
  // service. The value is copied now, so a later store does not alter it.
  std::optional<std::string> found;
  if (auto entry = secrets.find(secret_name(key)); entry != secrets.end()) {
    found = entry->second.second;
  }
  (void)loop_.run_on_main([done, found] { done(found); });
}

void MemorySecretStore::clear(const SecretKey& key, std::function<void(Result)> done) {
  if (missing) {
    (void)loop_.run_on_main([done, error = *missing] { done(std::unexpected(error)); });
    return;
  }
  secrets.erase(secret_name(key));
  (void)loop_.run_on_main([done] { done({}); });
}

std::unique_ptr<TokenDialog> MemoryDialogs::open_token_dialog(TokenDialogSpec spec) {
  auto dialog = std::make_unique<MemoryTokenDialog>(std::move(spec));
  token_dialog = dialog.get();
  ++token_dialogs_opened;
  // Lets the dialog's destructor clear token_dialog, but only while it still points to that
  // dialog; closing an older one leaves a newer one in place. The dialog must not outlive this
  // object.
  dialog->open = &token_dialog;
  return dialog;
}

// A failed setup returns 101 before the loop runs. Otherwise the loop gets one simulated minute,
// timers due later are dropped unrun, and the code is 0 unless quit() set one.
int MemoryApplication::run(RunHooks hooks) {
  hooks_ = std::move(hooks);
  if (hooks_.setup) {
    if (auto ready = hooks_.setup(); !ready) return 101;
  }
  loop_.run_until_idle();
  int code = loop_.exit_code.value_or(0);
  // The program's callbacks die with the run, as they do with a process.
  loop_.reset();
  hooks_ = {};
  return code;
}

std::expected<std::unique_ptr<MediaPlayer>, std::string> MemoryMedia::publish_player(
    PlayerSpec spec) {
  if (publish_error) return std::unexpected(*publish_error);
  auto made = std::make_unique<MemoryMediaPlayer>(std::move(spec));
  player = made.get();
  return made;
}

void MemoryMedia::set_suspend_inhibited(bool on, std::string_view) {
  // Only changes are recorded: on, on, off gives true, false, and an off at the start gives
  // nothing.
  if (on == inhibited) return;
  inhibited = on;
  inhibits.push_back(on);
}

}  // namespace sonalto::platform::memory
