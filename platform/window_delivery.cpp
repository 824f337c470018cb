#include "platform/window_delivery.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sonalto::platform {
namespace {

// What a report keeps until it is delivered: its own copy of every argument, a view's text too.
template <typename T>
using Kept = std::conditional_t<std::is_same_v<std::decay_t<T>, std::string_view>, std::string,
                                std::decay_t<T>>;

template <typename... Args>
std::function<void(Args...)> later(std::function<void(Args...)> report, EventLoop& loop,
                                   CancelScope::Token window) {
  if (!report) return report;
  return [report = std::move(report), &loop, window](Args... args) {
    // A loop that is ending takes no task, and then no report matters.
    (void)loop.run_on_main([report, window, ... kept = Kept<Args>(args)] {
      if (!window.stale()) report(kept...);
    });
  };
}

// A load's start is told at once, the rest of its course later. The program puts its scripts
// into the page when a load starts; a turn later the Chromium engine (122, on Debian 13) takes
// no more input on the page being left while the next one is on its way, and the title bar of
// the loading page stopped answering.
std::function<void(LoadEvent, const std::string&)> start_now_rest_later(
    std::function<void(LoadEvent, const std::string&)> report, EventLoop& loop,
    CancelScope::Token window) {
  if (!report) return report;
  auto rest = later(report, loop, window);
  return [report = std::move(report), rest = std::move(rest)](LoadEvent event,
                                                              const std::string& url) {
    if (event == LoadEvent::started) return report(event, url);
    rest(event, url);
  };
}

// The question is asked now; what the owner does about the answer comes as a report.
template <typename Input>
std::function<bool(const Input&)> asked_now_done_later(std::function<bool(const Input&)> ask,
                                                       std::function<void(const Input&)> taken,
                                                       EventLoop& loop, CancelScope::Token window) {
  if (!ask) return ask;
  return [ask = std::move(ask), taken = later(std::move(taken), loop, window)](const Input& input) {
    if (!ask(input)) return false;
    if (taken) taken(input);
    return true;
  };
}

}  // namespace

WindowHandlers delivered_later(WindowHandlers owner, EventLoop& loop, CancelScope::Token window) {
  WindowHandlers handlers = std::move(owner);
  handlers.on_page_load = start_now_rest_later(std::move(handlers.on_page_load), loop, window);
  handlers.on_load_failed = later(std::move(handlers.on_load_failed), loop, window);
  handlers.on_web_process_ended = later(std::move(handlers.on_web_process_ended), loop, window);
  handlers.on_new_window = later(std::move(handlers.on_new_window), loop, window);
  handlers.on_focus_changed = later(std::move(handlers.on_focus_changed), loop, window);
  handlers.on_maximized_changed = later(std::move(handlers.on_maximized_changed), loop, window);
  handlers.on_download_finished = later(std::move(handlers.on_download_finished), loop, window);
  handlers.on_playing_audio_changed =
      later(std::move(handlers.on_playing_audio_changed), loop, window);
  handlers.on_page_message = later(std::move(handlers.on_page_message), loop, window);
  handlers.on_key_press = asked_now_done_later(std::move(handlers.on_key_press),
                                               std::move(handlers.on_key_taken), loop, window);
  handlers.on_wheel = asked_now_done_later(std::move(handlers.on_wheel),
                                           std::move(handlers.on_wheel_taken), loop, window);
  // Only the wrapped questions report these.
  handlers.on_key_taken = nullptr;
  handlers.on_wheel_taken = nullptr;
  return handlers;
}

Window::TruthDone answered_later(Window::TruthDone done, EventLoop& loop) {
  return [done = std::move(done), &loop](std::expected<bool, std::string> answer) mutable {
    if (!done) return;
    (void)loop.run_on_main(
        [done = std::move(done), answer = std::move(answer)] { done(std::move(answer)); });
  };
}

}  // namespace sonalto::platform
