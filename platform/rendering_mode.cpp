#include "platform/rendering_mode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "platform/text.h"

namespace sonalto::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

// A DRM render node is how every Mesa and most proprietary drivers reach a GPU; NVIDIA's driver
// without its DRM module has only its own node.
bool gpu_device_present() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
}

enum class Forced { none, always, never };

Forced forced_by_user(const RenderingEnvironment& env) {
  if (!env.acceleration) return Forced::none;
  auto value = text::to_ascii_lower(*env.acceleration);
  if (value == "always") return Forced::always;
  if (value == "never") return Forced::never;
  return Forced::none;
}

// Mesa reads its switches as booleans: 1, true, yes, y; anything else is off.
bool mesa_true(const std::optional<std::string>& value) {
  if (!value) return false;
  auto v = text::to_ascii_lower(*value);
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

// The engine turns compositing off for any value but "0".
bool engine_compositing_off(const RenderingEnvironment& env) {
  return env.disable_compositing && *env.disable_compositing != "0";
}

// Decided without asking the driver; nullopt when the renderer decides.
std::optional<RenderingMode> from_environment(const RenderingEnvironment& env) {
  switch (forced_by_user(env)) {
    case Forced::always:
      return RenderingMode::accelerated;
    case Forced::never:
      return RenderingMode::software;
    case Forced::none:
      break;
  }
  if (engine_compositing_off(env)) return RenderingMode::software;
  if (mesa_true(env.libgl_always_software)) return RenderingMode::software;
  // Without a GPU device node no driver can reach a GPU: whatever OpenGL there is runs on the CPU.
  if (!env.gpu_device) return RenderingMode::software;
  return std::nullopt;
}

}  // namespace

RenderingEnvironment read_rendering_environment() {
  return {.acceleration = variable(std::string(k_acceleration_variable).c_str()),
          .libgl_always_software = variable("LIBGL_ALWAYS_SOFTWARE"),
          .disable_compositing = variable("WEBKIT_DISABLE_COMPOSITING_MODE"),
          .gpu_device = gpu_device_present()};
}

bool is_software_renderer(std::string_view gl_renderer) {
  static constexpr std::array k_software = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                            "swiftshader",
                                            // WSL's Direct3D path on Windows' own software adapter.
                                            "basic render driver"};
  const std::string renderer = text::to_ascii_lower(gl_renderer);
  return std::ranges::any_of(
      k_software, [&](std::string_view word) { return renderer.find(word) != std::string::npos; });
}

bool needs_gl_renderer(const RenderingEnvironment& env) {
  return !from_environment(env);
}

RenderingMode choose_rendering_mode(const RenderingEnvironment& env,
                                    const std::optional<std::string>& gl_renderer) {
  if (auto decided = from_environment(env)) return *decided;
  // A GPU device that gives no OpenGL context is a broken driver: no compositing on it.
  if (!gl_renderer || is_software_renderer(*gl_renderer)) return RenderingMode::software;
  return RenderingMode::engine_default;
}

std::string describe_rendering_mode(const RenderingEnvironment& env,
                                    const std::optional<std::string>& gl_renderer,
                                    RenderingMode mode) {
  std::string why;
  if (forced_by_user(env) != Forced::none) {
    why = std::string(k_acceleration_variable) + "=" + *env.acceleration;
  } else if (engine_compositing_off(env)) {
    why = "WEBKIT_DISABLE_COMPOSITING_MODE=" + *env.disable_compositing;
  } else if (mesa_true(env.libgl_always_software)) {
    why = "LIBGL_ALWAYS_SOFTWARE=" + *env.libgl_always_software;
  } else if (!env.gpu_device) {
    // Said so that it does not read as a fault: painting in software is right without a GPU.
    why = std::string(k_no_gpu);
  } else if (!gl_renderer) {
    why = "no OpenGL context";
  } else {
    why = "OpenGL renderer \"" + *gl_renderer + "\"";
  }
  if (env.acceleration && forced_by_user(env) == Forced::none &&
      text::to_ascii_lower(*env.acceleration) != "auto") {
    why += " (" + std::string(k_acceleration_variable) + "=" + *env.acceleration +
           " is not always, never or auto)";
  }
  switch (mode) {
    case RenderingMode::engine_default:
      return "[rendering] " + why + ": the engine's accelerated compositing";
    case RenderingMode::accelerated:
      return "[rendering] " + why + ": hardware acceleration always";
    case RenderingMode::software:
      return "[rendering] " + why + ": hardware acceleration never";
  }
  return {};
}

RenderingDecision decide_rendering_mode(const RenderingEnvironment& env,
                                        const std::function<std::optional<std::string>()>& probe) {
  std::optional<std::string> renderer;
  if (needs_gl_renderer(env)) renderer = probe();
  RenderingMode mode = choose_rendering_mode(env, renderer);
  return {mode, describe_rendering_mode(env, renderer, mode)};
}

}  // namespace sonalto::platform
