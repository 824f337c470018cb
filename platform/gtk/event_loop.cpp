/*
 * Implements the program's event loop on GLib's main context: tasks from other threads, timers,
 * worker threads and quitting. Work posted from elsewhere becomes an idle source that runs on the
 * main thread, while timers and workers may be handled only there, which is asserted. Constructing
 * the loop records the current thread as the main one, so it has to happen on that thread before
 * anything asserts.
 */
#include "platform/gtk/event_loop.h"

#include <gio/gio.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

using namespace std::string_literals;

// Until the loop is constructed this equals no running thread's id, so an assertion made earlier
// faults.
std::thread::id main_thread;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, whether or not the task ran, so a task still queued
// at the end is freed too.
void delete_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

void assert_main_thread(std::string_view where) {
  if (std::this_thread::get_id() != main_thread) {
    fault(std::string(where) + " called off the main thread");
  }
}

// Owned by its GLib source, whose destroy callback deletes it; the timer table holds just the
// source id.
struct GtkEventLoop::PendingTimer {
  GtkEventLoop* loop;
  TimerId id;
  Task task;
};

GtkEventLoop::GtkEventLoop() {
  main_thread = std::this_thread::get_id();
}

GtkEventLoop::~GtkEventLoop() {
  // Each removal frees its PendingTimer, which points back here; what its task holds may cancel
  // another timer as it goes, so the table is taken out first.
  auto timers = std::exchange(timers_, {});
  for (const auto& [id, source] : timers) {
    g_source_remove(source);
  }
}

bool GtkEventLoop::is_main_thread() const {
  return std::this_thread::get_id() == main_thread;
}

Result GtkEventLoop::run_on_main(Task task) {
  // Refused once quit has been called, since the task might never get its turn.
  if (ended_) return std::unexpected("the event loop has ended"s);
  // Default priority instead of the lower idle one, so a busy window's redraws do not hold tasks
  // back.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
  return {};
}

TimerId GtkEventLoop::start_timer(std::chrono::milliseconds delay, Task task) {
  assert_main_thread("run_after");
  TimerId id = next_timer_++;
  // A negative delay would turn into a huge unsigned interval: -5 ms becomes 0 and fires on the
  // next turn of the loop.
  auto interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fire,
                                    new PendingTimer{this, id, std::move(task)},
                                    [](gpointer data) { delete static_cast<PendingTimer*>(data); });
  timers_.emplace(id, source);
  return id;
}

gboolean GtkEventLoop::fire(gpointer data) {
  auto* timer = static_cast<PendingTimer*>(data);
  // Forgotten before it runs, so cancelling it from inside its own task is a no-op.
  timer->loop->timers_.erase(timer->id);
  timer->task();
  // Removing the source deletes the PendingTimer, so it stays alive while its task runs.
  return G_SOURCE_REMOVE;
}

void GtkEventLoop::cancel_timer(TimerId timer) {
  assert_main_thread("cancel");
  auto found = timers_.find(timer);
  // A timer that has fired or was cancelled before is no longer in the table, and cancelling it
  // again does nothing.
  if (found == timers_.end()) return;
  guint source = found->second;
  // Erased first, because removing the source destroys the task, and what that holds may come back
  // here and change the table.
  timers_.erase(found);
  g_source_remove(source);
}

Result GtkEventLoop::spawn(std::string name, Task body) {
  assert_main_thread("spawn");
  auto started = start_thread({std::move(name), 0, false}, std::move(body));
  if (!started) return std::unexpected(started.error());
  workers_.push_back(*started);
  return {};
}

void GtkEventLoop::join_workers() {
  assert_main_thread("join_workers");
  // The list is taken out before the waiting starts, so a second call finds no worker to join
  // twice.
  for (ThreadId worker : std::exchange(workers_, {}))
    join_thread(worker);
}

// GLib's timeouts run on the monotonic clock too.
std::chrono::steady_clock::time_point GtkEventLoop::now() {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point GtkEventLoop::wall_now() {
  return std::chrono::system_clock::now();
}

void GtkEventLoop::quit(int code) {
  // Stored before the flag is raised, because exit_code looks at the flag first and then reads the
  // code.
  exit_code_ = code;
  quit_requested_ = true;
  ended_ = true;
  // Always through the loop: GApplication is not to be touched from other threads.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) {
        if (GApplication* application = g_application_get_default()) {
          g_application_quit(application);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

std::optional<int> GtkEventLoop::exit_code() const {
  if (!quit_requested_) return std::nullopt;
  return exit_code_.load();
}

}  // namespace sonalto::platform::gtk
