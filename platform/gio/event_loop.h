// The main loop and the clock over GLib's default main context.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/process.h"

namespace sonalto::platform::gio {

// Ends the program as a broken invariant when called off the main thread. `where` names the
// operation in the fault line.
void assert_main_thread(std::string_view where);

// Hands `done` its outcome on a later turn of the loop, never from inside the call that asked.
template <class Done, class Value>
void report_later(Done done, Value value);

class GioEventLoop final : public EventLoop {
 public:
  // The thread that makes the loop is the main thread. `quit_toolkit_loop` ends a toolkit's own
  // loop running over GLib's context, where GApplication does not run it.
  explicit GioEventLoop(std::function<void()> quit_toolkit_loop = {});
  ~GioEventLoop() override;
  GioEventLoop(const GioEventLoop&) = delete;
  GioEventLoop& operator=(const GioEventLoop&) = delete;

  bool is_main_thread() const override;
  Result run_on_main(Task task) override;
  Result spawn(std::string name, Task body) override;
  std::chrono::steady_clock::time_point now() override;
  std::chrono::system_clock::time_point wall_now() override;
  // Any thread: the application is quit from the loop, never from the caller's thread.
  void quit(int code) override;

  // The code quit asked for, once it has.
  std::optional<int> exit_code() const;
  // The application's run has returned: no task queued from now on would ever run.
  void mark_ended() { ended_ = true; }
  // Waits for every worker thread started here. Whatever blocks them must have been stopped.
  void join_workers();

 protected:
  TimerId start_timer(std::chrono::milliseconds delay, Task task) override;
  void cancel_timer(TimerId timer) override;

 private:
  struct PendingTimer;
  static gboolean fire(gpointer data);

  std::function<void()> quit_toolkit_loop_;
  std::atomic<bool> ended_{false};
  // Main thread only: the workers still to be joined.
  std::vector<ThreadId> workers_;
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
  // Main thread only: timers that have not fired, by our id, with their GLib source.
  std::unordered_map<TimerId, guint> timers_;
  TimerId next_timer_ = 1;
};

template <class Done, class Value>
void report_later(Done done, Value value) {
  struct Report {
    Done done;
    Value value;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* report = static_cast<Report*>(data);
        report->done(std::move(report->value));
        return G_SOURCE_REMOVE;
      },
      new Report{std::move(done), std::move(value)},
      [](gpointer data) { delete static_cast<Report*>(data); });
}

}  // namespace sonalto::platform::gio
