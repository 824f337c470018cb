// Chromium's sandbox and root. The engine will not start as root with its sandbox on, and says so
// only in its own log, which Sonalto keeps off standard error; so Sonalto says it first. Sonalto
// never turns the sandbox off: only the user can, with the engine's own switches.
#pragma once

#include <optional>
#include <string>

namespace sonalto::platform {

struct SandboxEnvironment {
  unsigned effective_uid = 0;
  bool sandbox_disabled = false;  // QTWEBENGINE_DISABLE_SANDBOX is set, whatever its value
  std::string own_flags;          // the user's QTWEBENGINE_CHROMIUM_FLAGS
};

SandboxEnvironment read_sandbox_environment();

// The start-up failure to report, or nullopt when the engine can start.
std::optional<std::string> sandbox_refusal(const SandboxEnvironment& env);

}  // namespace sonalto::platform
