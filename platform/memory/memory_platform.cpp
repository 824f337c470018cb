#include "platform/memory/memory_platform.h"
#include <utility>

namespace sonalto::platform::memory {
namespace {

Result missing(std::string_view label) {
  return std::unexpected("no window labelled " + std::string(label));
}

}  // namespace

void MemoryPlatform::run_until_idle() {
  while (!main_tasks_.empty() || !workers_.empty()) {
    if (!main_tasks_.empty()) {
      auto task = std::move(main_tasks_.front());
      main_tasks_.pop_front();
      bool was_worker = std::exchange(in_worker_, false);
      task();
      in_worker_ = was_worker;
    } else {
      auto body = std::move(workers_.front());
      workers_.pop_front();
      bool was_worker = std::exchange(in_worker_, true);
      body();
      in_worker_ = was_worker;
    }
  }
}

void MemoryPlatform::reset() {
  hooks_ = {};
  main_tasks_.clear();
  workers_.clear();
  windows.clear();
  tray_icons.clear();
  hung_adds.clear();
}

int MemoryPlatform::run(RunHooks hooks) {
  hooks_ = std::move(hooks);
  if (hooks_.setup) {
    if (auto ready = hooks_.setup(); !ready) return 101;
  }
  return 0;
}

bool MemoryPlatform::request_exit() {
  bool held = hooks_.on_exit_requested && hooks_.on_exit_requested();
  if (!held) exit(0);
  return held;
}

bool MemoryPlatform::request_close(const std::string& label) {
  bool kept = hooks_.on_window_event &&
              hooks_.on_window_event({label, WindowEventKind::close_requested, false});
  if (!kept) windows.erase(label);
  return kept;
}

void MemoryPlatform::finish_load(const std::string& label, const std::string& url) {
  if (auto* entry = find(label); entry && entry->spec.handlers.on_page_load) {
    entry->spec.handlers.on_page_load(LoadEvent::finished, url);
  }
  if (hooks_.on_page_load) hooks_.on_page_load({label, LoadEvent::finished, url});
}

MemoryWindow& MemoryPlatform::window(std::string_view label) {
  return windows.at(std::string(label));
}

MemoryWindow* MemoryPlatform::find(std::string_view label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : &found->second;
}

Result MemoryPlatform::run_on_main(std::function<void()> task) {
  if (loop_ended_) return std::unexpected(std::string("the event loop has ended"));
  main_tasks_.push_back(std::move(task));
  return {};
}

Result MemoryPlatform::spawn(std::string name, std::function<void()> body) {
  spawned.push_back(name);
  if (!held_threads.contains(name)) workers_.push_back(std::move(body));
  return {};
}

void MemoryPlatform::exit(int code) {
  if (!exit_code) exit_code = code;
  loop_ended_ = true;
}

std::chrono::system_clock::time_point MemoryPlatform::now() {
  return now_;
}

void MemoryPlatform::sleep_for(std::chrono::milliseconds duration) {
  now_ += duration;
  slept += duration;
}

bool MemoryPlatform::wait_for(Completion& done, std::chrono::milliseconds timeout) {
  run_until_idle();
  if (done.done()) return true;
  sleep_for(timeout);
  return false;
}

std::expected<std::filesystem::path, std::string> MemoryPlatform::app_data_dir() const {
  if (data_dir.empty()) return std::unexpected(std::string("no data directory"));
  return data_dir;
}

Result MemoryPlatform::create_webview_window(WebviewWindowSpec spec) {
  if (windows.contains(spec.label)) return std::unexpected("duplicate label " + spec.label);
  MemoryWindow entry;
  entry.visible = spec.visible;
  entry.decorations = spec.decorations;
  entry.shadow = spec.shadow;
  entry.navigations.push_back(spec.initial_url);
  auto label = spec.label;
  entry.spec = std::move(spec);
  windows.emplace(label, std::move(entry));
  return {};
}

std::vector<std::string> MemoryPlatform::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows)
    labels.push_back(label);
  return labels;
}

Result MemoryPlatform::window_command(std::string_view label, WindowCommand command) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  switch (command) {
    case WindowCommand::show:
      entry->visible = true;
      entry->log.push_back("show");
      break;
    case WindowCommand::hide:
      entry->visible = false;
      entry->log.push_back("hide");
      break;
    case WindowCommand::minimize:
      entry->minimized = true;
      entry->log.push_back("minimize");
      break;
    case WindowCommand::unminimize:
      entry->minimized = false;
      entry->log.push_back("unminimize");
      break;
    case WindowCommand::maximize:
      entry->maximized = true;
      entry->log.push_back("maximize");
      break;
    case WindowCommand::unmaximize:
      entry->maximized = false;
      entry->log.push_back("unmaximize");
      break;
    case WindowCommand::present:
      entry->log.push_back("present");
      break;
    case WindowCommand::focus:
      entry->log.push_back("focus");
      break;
    case WindowCommand::destroy:
      windows.erase(windows.find(label));
      break;
  }
  return {};
}

std::expected<bool, std::string> MemoryPlatform::is_maximized(std::string_view label) {
  auto* entry = find(label);
  if (!entry) return std::unexpected(missing(label).error());
  return entry->maximized;
}

Result MemoryPlatform::set_always_on_top(std::string_view label, bool on) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->always_on_top = on;
  entry->log.push_back(on ? "above=1" : "above=0");
  return {};
}

Result MemoryPlatform::set_decorations(std::string_view label, bool on) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->decorations = on;
  return {};
}

Result MemoryPlatform::set_shadow(std::string_view label, bool on) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->shadow = on;
  return {};
}

Result MemoryPlatform::set_background_color(std::string_view label, Rgba) {
  return find(label) ? Result{} : missing(label);
}

Result MemoryPlatform::set_webview_background_color(std::string_view label, Rgba) {
  return find(label) ? Result{} : missing(label);
}

Result MemoryPlatform::set_native_opacity(std::string_view label, double opacity) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  if (!composited) return std::unexpected(std::string("the screen does not blend windows"));
  entry->native_opacity = opacity;
  return {};
}

Result MemoryPlatform::create_tray_icon(TrayIconSpec spec) {
  auto id = spec.id;
  if (!tray_icons.emplace(id, TrayIcon{std::move(spec), true}).second) {
    return std::unexpected("duplicate tray icon " + id);
  }
  return {};
}

Result MemoryPlatform::set_tray_menu(std::string_view id, std::vector<TrayMenuItem> menu) {
  auto found = tray_icons.find(id);
  if (found != tray_icons.end()) found->second.spec.menu = std::move(menu);
  return {};
}

Result MemoryPlatform::set_tray_visible(std::string_view id, bool visible) {
  auto found = tray_icons.find(id);
  if (found == tray_icons.end()) return std::unexpected("no tray icon " + std::string(id));
  found->second.visible = visible;
  return {};
}

Result MemoryPlatform::open_uri(std::string_view uri) {
  opened_uris.emplace_back(uri);
  return {};
}

Result MemoryPlatform::set_launch_at_login(bool enabled) {
  if (launch_at_login_fails) return std::unexpected(std::string("read-only autostart folder"));
  launch_at_login = enabled;
  return {};
}

Result MemoryPlatform::show_notification(std::string_view title, std::string_view body) {
  notifications.emplace_back(title, body);
  return {};
}

Result MemoryPlatform::list_cookies(std::string_view label, CookiesDone done) {
  if (!find(label)) return missing(label);
  return run_on_main([this, done = std::move(done)] {
    if (list_error) {
      done(std::unexpected(*list_error));
    } else {
      done(jar);
    }
  });
}

Result MemoryPlatform::add_cookies(std::string_view label, std::vector<Cookie> cookies,
                                   AddDone done) {
  if (!find(label)) return missing(label);
  if (add_hangs) {
    hung_adds.push_back(std::move(done));  // the main thread never gets to it
    return {};
  }
  return run_on_main([this, cookies = std::move(cookies), done = std::move(done)] {
    std::vector<std::string> errors;
    for (const auto& cookie : cookies) {
      auto failing = failing_adds.find(cookie.name);
      if (failing != failing_adds.end()) {
        errors.push_back("AddOrUpdateCookie " + cookie.name + ": " + failing->second);
        continue;
      }
      std::erase_if(jar, [&](const Cookie& each) {
        return each.name == cookie.name && each.domain == cookie.domain && each.path == cookie.path;
      });
      jar.push_back(cookie);
      errors.emplace_back();
    }
    done(std::move(errors));
  });
}

Result MemoryPlatform::delete_cookie(std::string_view label, Cookie cookie, ResultDone done) {
  if (!find(label)) return missing(label);
  return run_on_main([this, cookie = std::move(cookie), done = std::move(done)] {
    auto removed = std::erase_if(jar, [&](const Cookie& each) {
      return each.name == cookie.name && each.domain == cookie.domain && each.path == cookie.path;
    });
    deleted += static_cast<int>(removed);
    done({});
  });
}

Result MemoryPlatform::clear_browsing_data(std::string_view label, ResultDone done) {
  if (!find(label)) return missing(label);
  return run_on_main([this, done = std::move(done)] {
    ++cleared;
    jar.clear();
    done({});
  });
}

Result MemoryPlatform::navigate(std::string_view label, std::string_view url) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->navigations.emplace_back(url);
  return {};
}

Result MemoryPlatform::evaluate_script(std::string_view label, std::string_view source) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->scripts.emplace_back(source);
  return {};
}

}  // namespace sonalto::platform::memory

namespace sonalto::platform::memory {

// The pages here are always drawn: every wait for a frame ends at once.
Result MemoryPlatform::call_async_script(std::string_view label, std::string_view body,
                                         TruthDone done) {
  auto* entry = find(label);
  if (!entry) return missing(label);
  entry->scripts.emplace_back(body);
  return run_on_main([done = std::move(done)] { done(true); });
}

}  // namespace sonalto::platform::memory

namespace sonalto::platform::memory {

std::expected<HttpResponse, std::string> MemoryPlatform::http_get(const HttpRequest& request) {
  requests.push_back(request);
  auto found = web.find(request.url);
  if (found == web.end()) return std::unexpected(std::string("error resolving host"));
  return found->second;
}

Result MemoryPlatform::show_message(std::string_view title, std::string_view message) {
  return run_on_main([this, title = std::string(title), text = std::string(message)] {
    messages.emplace_back(title, text);
  });
}

std::expected<std::filesystem::path, std::string> MemoryPlatform::executable_path() const {
  if (executable.empty()) return std::unexpected(std::string("no executable"));
  return executable;
}

Result MemoryPlatform::restart() {
  ++restarts;
  exit(0);
  return {};
}

}  // namespace sonalto::platform::memory
