// The desktop's Secret Service (a keyring): where a password or token is kept instead of a file.
// Every call returns at once and answers later on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_loop.h"

namespace sonalto::platform {

// Which secret: the schema's name and one attribute that tells it apart.
struct SecretKey {
  std::string schema;
  std::string attribute;
  std::string value;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  using Found = std::expected<std::optional<std::string>, std::string>;
  // Main thread. The error is the service's text (no service, a locked keyring refused).
  virtual void store(const SecretKey& key, std::string label, std::string secret,
                     std::function<void(Result)> done) = 0;
  virtual void lookup(const SecretKey& key, std::function<void(Found)> done) = 0;
  virtual void clear(const SecretKey& key, std::function<void(Result)> done) = 0;
};

}  // namespace sonalto::platform
