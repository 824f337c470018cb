/*
 * Checks the choice between the engine's default compositing, forced acceleration and software
 * painting, made from environment settings, the presence of a GPU and the OpenGL renderer's name.
 * One table drives the separate steps, whether the driver must be asked and which mode follows,
 * and then the combined call that asks through a callback and returns the mode with a log line.
 * Comparing both routes row by row keeps them from drifting apart. A second table pins the wording
 * of the log line. Renderer names are plain text from the rows, so no driver is needed to run
 * this.
 */
#include "platform/rendering_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonalto::platform {
namespace {

using Mode = RenderingMode;
using std::nullopt;

// The AMD row's renderer also mentions LLVM 15.0.6 and must stay on the GPU, so "LLVM" in a name
// can't serve as the sign of software rendering.
constexpr auto k_llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
constexpr auto k_intel = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";

// A row may give a renderer and still say the driver isn't asked. The name is then a decoy that
// must not sway the mode, as with the Intel name in the row without a GPU device.
struct Case {
  const char* name;
  RenderingEnvironment env;
  std::optional<std::string> renderer;  // what the driver would say when asked
  bool asks_driver;
  Mode mode;
};

// Arguments follow the order of the environment's fields: the user's acceleration setting, Mesa's
// software switch, the engine's compositing switch. The closing true says a GPU device is present.
RenderingEnvironment gpu_with(std::optional<std::string> acceleration,
                              std::optional<std::string> libgl = nullopt,
                              std::optional<std::string> compositing = nullopt) {
  return {std::move(acceleration), std::move(libgl), std::move(compositing), true};
}
RenderingEnvironment gpu() {
  return gpu_with(nullopt);
}
RenderingEnvironment no_gpu_with(std::optional<std::string> acceleration) {
  return {std::move(acceleration), nullopt, nullopt, false};
}
RenderingEnvironment no_gpu() {
  return no_gpu_with(nullopt);
}

TEST(RenderingMode, SoftwareOpenGlRendersWithoutAccelerationAndAGpuKeepsTheEngineDefault) {
  // The rows fix an order of precedence. The user's always or never, in upper or lower case, beats
  // everything else; then either switch or a missing GPU device means software; the renderer's
  // name decides what is left. An unset, empty, auto or unknown user value falls through to the
  // later rules. A switch that is empty or 0 counts as off.
  const Case cases[] = {
      {"hardware GPU", gpu(), k_intel, true, Mode::engine_default},
      {"AMD GPU", gpu(), "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", true,
       Mode::engine_default},
      {"NVIDIA driver", gpu(), "NVIDIA GeForce RTX 3060/PCIe/SSE2", true, Mode::engine_default},
      {"virgl passes a host GPU through", gpu(), "virgl (Mesa Intel UHD)", true,
       Mode::engine_default},
      {"llvmpipe on a GPU device", gpu(), k_llvmpipe, true, Mode::software},
      {"softpipe", gpu(), "softpipe", true, Mode::software},
      {"classic swrast", gpu(), "Software Rasterizer", true, Mode::software},
      {"swrast in upper case", gpu(), "SWRAST", true, Mode::software},
      {"zink over lavapipe", gpu(), "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))", true,
       Mode::software},
      {"SwiftShader", gpu(), "Google SwiftShader", true, Mode::software},
      {"WSL without a GPU", gpu(), "D3D12 (Microsoft Basic Render Driver)", true, Mode::software},
      {"GPU device but no context", gpu(), nullopt, true, Mode::software},
      {"no GPU device: no need to ask", no_gpu(), k_intel, false, Mode::software},
      {"Mesa forced to software", gpu_with(nullopt, "1"), k_intel, false, Mode::software},
      {"Mesa switch as true", gpu_with(nullopt, "true"), k_intel, false, Mode::software},
      {"Mesa switch off", gpu_with(nullopt, "0"), k_intel, true, Mode::engine_default},
      {"Mesa switch empty", gpu_with(nullopt, ""), k_intel, true, Mode::engine_default},
      {"engine compositing off", gpu_with(nullopt, nullopt, "1"), k_intel, false, Mode::software},
      {"engine compositing off, any value", gpu_with(nullopt, nullopt, "yes"), k_intel, false,
       Mode::software},
      {"engine compositing 0 stays on", gpu_with(nullopt, nullopt, "0"), k_intel, true,
       Mode::engine_default},
      {"user forces never on a GPU", gpu_with("never"), k_intel, false, Mode::software},
      {"user forces always on llvmpipe", gpu_with("always"), k_llvmpipe, false, Mode::accelerated},
      {"user forces always without a GPU", no_gpu_with("always"), nullopt, false,
       Mode::accelerated},
      {"user's always beats Mesa's switch", gpu_with("always", "1"), k_intel, false,
       Mode::accelerated},
      {"user's always beats the engine's switch", gpu_with("ALWAYS", nullopt, "1"), k_intel, false,
       Mode::accelerated},
      {"user's never in capitals", gpu_with("Never"), k_intel, false, Mode::software},
      {"auto decides by the renderer", gpu_with("auto"), k_llvmpipe, true, Mode::software},
      {"auto on a GPU", gpu_with("auto"), k_intel, true, Mode::engine_default},
      {"unknown value counts as auto", gpu_with("fast"), k_intel, true, Mode::engine_default},
      {"empty value counts as auto", no_gpu_with(""), nullopt, false, Mode::software},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needs_gl_renderer(c.env), c.asks_driver) << c.name;
    // The row's renderer is passed even where the driver wouldn't be asked, which shows that an
    // earlier rule wins over whatever the name says.
    EXPECT_EQ(choose_rendering_mode(c.env, c.renderer), c.mode) << c.name;
    // Both engines decide through this: the driver is asked only when the choice hangs on it.
    int asked = 0;
    // The callback counts its calls, so asking twice fails the row just as asking needlessly does.
    auto decision = decide_rendering_mode(c.env, [&] {
      ++asked;
      return c.renderer;
    });
    EXPECT_EQ(asked, c.asks_driver ? 1 : 0) << c.name;
    EXPECT_EQ(decision.mode, c.mode) << c.name;
    // Where the driver wasn't asked, the line is built without a renderer. It must not quote a
    // name that had no part in the decision.
    EXPECT_EQ(decision.line,
              describe_rendering_mode(c.env, c.asks_driver ? c.renderer : nullopt, c.mode))
        << c.name;
  }
}

// The mode is passed in rather than worked out, so this table tests the wording alone. The text
// before the last colon gives the deciding reason and the text after it the result. In the last
// row the missing GPU decides, and the unknown user value is mentioned as well so that a typing
// mistake doesn't go unseen.
TEST(RenderingMode, DiagnosticLineSaysWhatDecided) {
  const struct {
    RenderingEnvironment env;
    std::optional<std::string> renderer;
    Mode mode;
    std::string line;
  } cases[] = {
      {gpu(), k_llvmpipe, Mode::software,
       "[rendering] OpenGL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\": hardware acceleration "
       "never"},
      {gpu(), k_intel, Mode::engine_default,
       "[rendering] OpenGL renderer \"Mesa Intel(R) UHD Graphics 620 (KBL GT2)\": the engine's "
       "accelerated compositing"},
      {no_gpu(), nullopt, Mode::software,
       "[rendering] no GPU found (as on virtual machines and remote desktops), so the page is "
       "painted in software: hardware acceleration never"},
      {gpu(), nullopt, Mode::software,
       "[rendering] no OpenGL context: hardware acceleration never"},
      {gpu_with("always"), nullopt, Mode::accelerated,
       "[rendering] SONALTO_HARDWARE_ACCELERATION=always: hardware acceleration always"},
      {gpu_with(nullopt, "1"), nullopt, Mode::software,
       "[rendering] LIBGL_ALWAYS_SOFTWARE=1: hardware acceleration never"},
      {gpu_with(nullopt, nullopt, "1"), nullopt, Mode::software,
       "[rendering] WEBKIT_DISABLE_COMPOSITING_MODE=1: hardware acceleration never"},
      {no_gpu_with("fast"), nullopt, Mode::software,
       "[rendering] no GPU found (as on virtual machines and remote desktops), so the page is "
       "painted in software (SONALTO_HARDWARE_ACCELERATION=fast is not always, never or auto): "
       "hardware acceleration never"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_rendering_mode(c.env, c.renderer, c.mode), c.line);
  }
}

}  // namespace
}  // namespace sonalto::platform
