// When the Chromium engine would end at once as root, and what Sonalto says instead.
#include "platform/engine_sandbox.h"

#include <gtest/gtest.h>

namespace sonalto::platform {
namespace {

TEST(EngineSandbox, RootWithTheSandboxOnIsRefusedOtherwiseTheEngineStarts) {
  struct Case {
    unsigned uid;
    bool disabled;
    std::string flags;
    bool refused;
  };
  const Case cases[] = {
      {0, false, "", true},
      {0, false, "--disable-gpu --no-sandbox-please", true},  // not the engine's switch
      {0, true, "", false},
      {0, false, "--disable-gpu --no-sandbox", false},
      {0, false, "--no-sandbox", false},
      {1000, false, "", false},
  };
  for (const auto& c : cases) {
    auto refusal = sandbox_refusal({c.uid, c.disabled, c.flags});
    EXPECT_EQ(refusal.has_value(), c.refused) << c.uid << " " << c.disabled << " " << c.flags;
    if (refusal) {
      EXPECT_EQ(*refusal,
                "the Chromium engine refuses to run as root with its sandbox on; start Sonalto "
                "as your own user");
    }
  }
}

}  // namespace
}  // namespace sonalto::platform
