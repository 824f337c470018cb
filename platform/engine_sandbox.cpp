/*
 * Reads the process's effective user and the engine's sandbox switches into a SandboxEnvironment,
 * from which sandbox_refusal decides without consulting the process again. A refusal text is
 * returned only for root with neither switch given.
 */
#include "platform/engine_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace sonalto::platform {
namespace {

// The engine reads its own opt-out as set or not set, and the switch among the user's flags.
constexpr const char* k_disable_variable = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr std::string_view k_no_sandbox_flag = "--no-sandbox";

bool has_flag(std::string_view flags, std::string_view flag) {
  while (!flags.empty()) {
    auto space = flags.find(' ');
    // Whole words are compared, so "--no-sandbox-x" does not count as "--no-sandbox". With no
    // space left, npos makes substr take the rest, so the last word is still checked.
    if (flags.substr(0, space) == flag) return true;
    if (space == std::string_view::npos) break;
    flags.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

SandboxEnvironment read_sandbox_environment() {
  SandboxEnvironment env;
  env.effective_uid = ::geteuid();
  env.sandbox_disabled = std::getenv(k_disable_variable) != nullptr;
  if (const char* own = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) env.own_flags = own;
  return env;
}

std::optional<std::string> sandbox_refusal(const SandboxEnvironment& env) {
  if (env.effective_uid != 0 || env.sandbox_disabled || has_flag(env.own_flags, k_no_sandbox_flag))
    return std::nullopt;
  return "the Chromium engine refuses to run as root with its sandbox on; start Sonalto as your "
         "own user";
}

}  // namespace sonalto::platform
