// The process as the desktop sees it: one running copy, started and ended by the loop.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace sonalto::platform {

struct RunHooks {
  // Runs once the loop is up; an error ends the program as a start-up failure.
  std::function<Result()> setup;
  // A second copy of the program was started.
  std::function<void()> on_second_instance;
  // A request from outside to end the process (a signal, the session ending); returns true to
  // hold it off.
  std::function<bool()> on_exit_requested;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the loop until it is quit; returns the exit code.
  virtual int run(RunHooks hooks) = 0;
};

}  // namespace sonalto::platform
