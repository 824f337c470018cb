// The Secret Service over libsecret's asynchronous calls on the main loop: nothing here blocks.
#pragma once

#include "platform/secret_store.h"

namespace sonalto::platform::gio {

class GioSecretStore final : public SecretStore {
 public:
  void store(const SecretKey& key, std::string label, std::string secret,
             std::function<void(Result)> done) override;
  void lookup(const SecretKey& key, std::function<void(Found)> done) override;
  void clear(const SecretKey& key, std::function<void(Result)> done) override;
};

}  // namespace sonalto::platform::gio
