// The main loop and the clock. Everything the program does runs on the main thread: waits are
// timeouts of the loop, and worker threads exist only for blocking work, which hands its
// outcome back with run_on_main.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace sonalto::platform {

using Result = std::expected<void, std::string>;
using Task = std::function<void()>;
using TimerId = std::uint64_t;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual bool is_main_thread() const = 0;
  // Any thread: queues `task` for the main thread. Fails once the loop has ended.
  virtual Result run_on_main(Task task) = 0;
  // Main thread: runs `task` there once `delay` has passed.
  virtual TimerId run_after(std::chrono::milliseconds delay, Task task) = 0;
  // Drops a timer that has not fired yet; a fired or unknown one is ignored.
  virtual void cancel(TimerId timer) = 0;
  // Starts a named worker thread for blocking work.
  virtual Result spawn(std::string name, Task body) = 0;
  // The loop's clock, which timeouts run on: monotonic, so setting the wall clock moves no
  // deadline and no position.
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The wall clock, for what is stored with a date (a cookie's expiry).
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Ends the loop; the application's run then returns `code`.
  virtual void quit(int code) = 0;
};

}  // namespace sonalto::platform
