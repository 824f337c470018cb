// A one-shot channel from a main-thread callback to a waiting worker, with a time bound. A sender
// dropped without sending (its task never ran) closes the channel, which wakes the worker too.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace sonalto::cookies {

template <class T>
class Channel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    ~Sender() { channel_->done_.signal(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void send(T value) {
      {
        std::lock_guard lock(channel_->mutex_);
        channel_->value_ = std::move(value);
      }
      channel_->done_.signal();
    }

   private:
    std::shared_ptr<Channel> channel_;
  };

  static std::pair<std::shared_ptr<Channel>, std::shared_ptr<Sender>> open() {
    auto channel = std::make_shared<Channel>();
    return {channel, std::make_shared<Sender>(channel)};
  }

  // The sent value, or the wait's error text.
  std::expected<T, std::string> receive(platform::Platform& platform,
                                        std::chrono::milliseconds limit) {
    if (!platform.wait_for(done_, limit)) {
      return std::unexpected(std::string("timed out waiting on channel"));
    }
    std::lock_guard lock(mutex_);
    if (!value_) {
      return std::unexpected(std::string("channel is empty and sending half is closed"));
    }
    return std::move(*value_);
  }

 private:
  platform::Completion done_;
  std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace sonalto::cookies
