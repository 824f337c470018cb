// The main loop and the clock. Everything the program does runs on the main thread: waits are
// timeouts of the loop, and worker threads exist only for blocking work, which hands its
// outcome back with run_on_main.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace sonalto::platform {

using Result = std::expected<void, std::string>;
using Task = std::function<void()>;
using TimerId = std::uint64_t;

class EventLoop;

// A timeout of the loop, owned: it runs its task once unless cancelled first, and dropping or
// replacing the handle cancels it. The one way the program holds a timer. Main thread only.
class [[nodiscard]] Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel();
  // Started, and neither run nor cancelled yet.
  bool pending() const { return loop_ && !state_.expired(); }

 private:
  friend class EventLoop;
  Timer(EventLoop& loop, TimerId id, std::weak_ptr<void> state)
      : loop_(&loop), id_(id), state_(std::move(state)) {}

  EventLoop* loop_ = nullptr;
  TimerId id_ = 0;
  // Held by the timer's task until it has run.
  std::weak_ptr<void> state_;
};

// Work that may come back after it stopped mattering, dropped one way everywhere: each callback
// takes a token from its scope and does nothing once the token is stale. Renewing the scope (a
// flow starting over) or dropping it (its owner going) makes every token handed out so far stale.
class CancelScope {
 public:
  class Token {
   public:
    bool stale() const { return flag_.expired(); }

   private:
    friend class CancelScope;
    explicit Token(std::weak_ptr<const void> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const void> flag_;
  };

  Token token() const { return Token(flag_); }
  void renew() { flag_ = std::make_shared<char>(); }

 private:
  std::shared_ptr<const void> flag_ = std::make_shared<char>();
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual bool is_main_thread() const = 0;
  // Any thread: queues `task` for the main thread. Fails once the loop has ended.
  virtual Result run_on_main(Task task) = 0;
  // Main thread: runs `task` there once `delay` has passed, unless the timer goes first.
  Timer run_after(std::chrono::milliseconds delay, Task task);
  // Starts a named worker thread for blocking work. The platform waits for it before it goes,
  // once it has stopped its HTTP client, so the work must end when a request fails.
  virtual Result spawn(std::string name, Task body) = 0;
  // The loop's clock, which timeouts run on: monotonic, so setting the wall clock moves no
  // deadline and no position.
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The wall clock, for what is stored with a date (a cookie's expiry).
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Ends the loop; the application's run then returns `code`.
  virtual void quit(int code) = 0;

 protected:
  friend class Timer;
  virtual TimerId start_timer(std::chrono::milliseconds delay, Task task) = 0;
  // Drops a timer that has not fired yet; a fired or unknown one is ignored.
  virtual void cancel_timer(TimerId timer) = 0;
};

}  // namespace sonalto::platform
