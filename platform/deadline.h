// A callback that fires once: with the answer, or with `on_timeout` when the answer has not come
// within the limit. Keeps a stalled peer from holding a flow for ever.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "platform/event_loop.h"

namespace sonalto::platform {

template <class T>
std::function<void(T)> within(EventLoop& loop, std::chrono::milliseconds limit,
                              std::function<void(T)> done, T on_timeout) {
  struct Pending {
    std::function<void(T)> done;
    Timer timer;
  };
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);
  pending->timer = loop.run_after(limit, [pending, on_timeout = std::move(on_timeout)]() mutable {
    if (auto answer = std::exchange(pending->done, nullptr)) answer(std::move(on_timeout));
  });
  return [pending](T value) {
    auto answer = std::exchange(pending->done, nullptr);
    if (!answer) return;
    pending->timer.cancel();
    answer(std::move(value));
  };
}

}  // namespace sonalto::platform
