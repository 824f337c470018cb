/*
 * Queues closures and timers on GLib's default main context and judges callers by the thread that
 * built the loop. Other threads get work onto the main thread through idle sources. The timer
 * table and the worker list have no lock; assert_main_thread guards the methods that other code
 * calls to use them. The end of the program crosses threads in atomics: once quit or mark_ended
 * has run, run_on_main refuses new tasks.
 */
#include "platform/gio/event_loop.h"

#include <gio/gio.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace sonalto::platform::gio {
namespace {

using namespace std::string_literals;

// Holds no thread's id until a GioEventLoop is constructed, so before that assert_main_thread
// faults on every thread.
std::thread::id main_thread;

// The task belongs to its idle source; GLib calls delete_task when the source goes, whether or not
// the task ran.
gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

void assert_main_thread(std::string_view where) {
  if (std::this_thread::get_id() != main_thread) {
    fault(std::string(where) + " called off the main thread");
  }
}

// Owned by its GLib source, whose destroy notify frees it after firing and after cancelling alike.
struct GioEventLoop::PendingTimer {
  GioEventLoop* loop;
  TimerId id;
  Task task;
};

GioEventLoop::GioEventLoop(std::function<void()> quit_toolkit_loop)
    : quit_toolkit_loop_(std::move(quit_toolkit_loop)) {
  main_thread = std::this_thread::get_id();
}

GioEventLoop::~GioEventLoop() {
  // Each removal frees its PendingTimer, which points back here; what its task holds may cancel
  // another timer as it goes, so the table is taken out first.
  auto timers = std::exchange(timers_, {});
  for (const auto& [id, source] : timers) {
    g_source_remove(source);
  }
}

bool GioEventLoop::is_main_thread() const {
  return std::this_thread::get_id() == main_thread;
}

Result GioEventLoop::run_on_main(Task task) {
  // Success means only that the task was queued, not that it has run.
  if (ended_) return std::unexpected("the event loop has ended"s);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
  return {};
}

TimerId GioEventLoop::start_timer(std::chrono::milliseconds delay, Task task) {
  assert_main_thread("run_after");
  // Taken before the source exists, because the PendingTimer needs it; timers_ then ties it to the
  // number GLib returns.
  TimerId id = next_timer_++;
  // A delay of -5 ms becomes 0; cast unclamped, it would wrap to 4294967291 ms, about 49 days.
  auto interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fire,
                                    new PendingTimer{this, id, std::move(task)},
                                    [](gpointer data) { delete static_cast<PendingTimer*>(data); });
  timers_.emplace(id, source);
  return id;
}

gboolean GioEventLoop::fire(gpointer data) {
  auto* timer = static_cast<PendingTimer*>(data);
  // Forgotten before it runs, so cancelling it from inside its own task is a no-op.
  timer->loop->timers_.erase(timer->id);
  timer->task();
  return G_SOURCE_REMOVE;
}

void GioEventLoop::cancel_timer(TimerId timer) {
  assert_main_thread("cancel");
  auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  guint source = found->second;
  // Erased before the source is removed: freeing the task may cancel other timers and change the
  // table. An id that has fired or is unknown has already returned above.
  timers_.erase(found);
  g_source_remove(source);
}

Result GioEventLoop::spawn(std::string name, Task body) {
  assert_main_thread("spawn");
  auto started = start_thread({std::move(name), 0, false}, std::move(body));
  if (!started) return std::unexpected(started.error());
  // Recorded only on success, so join_workers waits for started threads alone.
  workers_.push_back(*started);
  return {};
}

void GioEventLoop::join_workers() {
  assert_main_thread("join_workers");
  // The list is emptied first, so a second call joins nothing twice.
  for (ThreadId worker : std::exchange(workers_, {}))
    join_thread(worker);
}

// GLib's timeouts run on the monotonic clock too.
std::chrono::steady_clock::time_point GioEventLoop::now() {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point GioEventLoop::wall_now() {
  return std::chrono::system_clock::now();
}

void GioEventLoop::quit(int code) {
  // Stored before quit_requested_, so a thread that sees the flag in exit_code() reads this code
  // and not the initial 0.
  exit_code_ = code;
  quit_requested_ = true;
  ended_ = true;
  // Always through the loop: GApplication is not to be touched from other threads.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        if (GApplication* application = g_application_get_default()) {
          g_application_quit(application);
        }
        auto* self = static_cast<GioEventLoop*>(data);
        if (self->quit_toolkit_loop_) self->quit_toolkit_loop_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

std::optional<int> GioEventLoop::exit_code() const {
  if (!quit_requested_) return std::nullopt;
  return exit_code_.load();
}

}  // namespace sonalto::platform::gio
