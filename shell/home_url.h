// The main window's home: the start URL with the regional host applied. Shared between the
// webview's handlers and the tray actions; readers take a copy.
#pragma once

#include <memory>
#include <mutex>

#include "platform/url.h"

namespace sonalto::shell {

class HomeUrl {
 public:
  explicit HomeUrl(url::Url url) : url_(std::move(url)) {}

  url::Url get() const {
    std::lock_guard lock(mutex_);
    return url_;
  }

  // Changes the URL under the lock.
  template <class Change>
  void update(Change&& change) {
    std::lock_guard lock(mutex_);
    change(url_);
  }

 private:
  mutable std::mutex mutex_;
  url::Url url_;
};

using SharedHomeUrl = std::shared_ptr<HomeUrl>;

}  // namespace sonalto::shell
