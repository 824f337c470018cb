#include "platform/event_loop.h"

#include <utility>

namespace sonalto::platform {

Timer::Timer(Timer&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)),
      id_(std::exchange(other.id_, 0)),
      state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    loop_ = std::exchange(other.loop_, nullptr);
    id_ = std::exchange(other.id_, 0);
    state_ = std::move(other.state_);
  }
  return *this;
}

void Timer::cancel() {
  if (pending()) loop_->cancel_timer(id_);
  loop_ = nullptr;
  state_.reset();
}

namespace {

// The task of a timer, holding the state its handle watches until it runs: from then on, and
// once it is dropped unrun, the handle reads as done. The state goes before the task does: what
// the task holds may own the handle.
struct Fire {
  std::shared_ptr<char> state;
  Task task;

  Fire(std::shared_ptr<char> held, Task work) : state(std::move(held)), task(std::move(work)) {}
  Fire(const Fire&) = default;
  Fire(Fire&&) = default;
  Fire& operator=(const Fire&) = delete;
  Fire& operator=(Fire&&) = delete;
  ~Fire() { state.reset(); }

  void operator()() {
    state.reset();
    task();
  }
};

}  // namespace

Timer EventLoop::run_after(std::chrono::milliseconds delay, Task task) {
  auto state = std::make_shared<char>();
  std::weak_ptr<void> watched = state;
  TimerId id = start_timer(delay, Fire(std::move(state), std::move(task)));
  return Timer(*this, id, std::move(watched));
}

}  // namespace sonalto::platform
