// How the page is rendered. Where a GPU drives OpenGL the engine's accelerated compositing is
// cheapest; where the only OpenGL is a software rasteriser (virtual machines, a broken driver, no
// GPU at all) that compositing costs several times the CPU of painting without it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sonalto::platform {

// The variable with which a user forces either mode: "always", "never" or "auto".
inline constexpr std::string_view k_acceleration_variable = "SONALTO_HARDWARE_ACCELERATION";

// Why the page is painted in software where there is no GPU device.
inline constexpr std::string_view k_no_gpu =
    "no GPU found (as on virtual machines and remote desktops), so the page is painted in "
    "software";

enum class RenderingMode {
  engine_default,  // leave the engine's own choice (accelerated compositing)
  accelerated,     // hardware acceleration always, asked for by the user
  software,        // hardware acceleration never
};

// What the desktop says before any OpenGL is touched.
struct RenderingEnvironment {
  std::optional<std::string> acceleration;           // SONALTO_HARDWARE_ACCELERATION
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE (Mesa's switch)
  std::optional<std::string> disable_compositing;    // WEBKIT_DISABLE_COMPOSITING_MODE
  bool gpu_device = false;  // a DRM render node or NVIDIA's device node exists
};

// The environment variables and device nodes the choice reads; touches no OpenGL.
RenderingEnvironment read_rendering_environment();

// True when the choice hangs on the OpenGL renderer, so the driver has to be asked for it.
bool needs_gl_renderer(const RenderingEnvironment& env);

// gl_renderer: the GL_RENDERER string of a context made on this display; nullopt when none could
// be made. Read only when needs_gl_renderer(env).
RenderingMode choose_rendering_mode(const RenderingEnvironment& env,
                                    const std::optional<std::string>& gl_renderer);

// llvmpipe, softpipe, swrast, SwiftShader and the like.
bool is_software_renderer(std::string_view gl_renderer);

// One diagnostic line: what decided and what was chosen.
std::string describe_rendering_mode(const RenderingEnvironment& env,
                                    const std::optional<std::string>& gl_renderer,
                                    RenderingMode mode);

// The mode for this desktop, asking `probe` for the OpenGL renderer only when the choice hangs on
// it, and the diagnostic line that says why.
struct RenderingDecision {
  RenderingMode mode = RenderingMode::engine_default;
  std::string line;
};
RenderingDecision decide_rendering_mode(const RenderingEnvironment& env,
                                        const std::function<std::optional<std::string>()>& probe);

}  // namespace sonalto::platform
