#include "platform/qt/engine_setup.h"

#include <glib.h>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <optional>
#include <string>

#include "platform/engine_sandbox.h"
#include "platform/gio/engine_bus.h"
#include "platform/process.h"
#include "platform/rendering_mode.h"
#include "platform/widevine.h"

namespace sonalto::platform::qt {
namespace {

// The GL_RENDERER string of a context Qt makes on this display; nullopt when none can be made.
std::optional<std::string> probe_gl_renderer() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return std::nullopt;
  const auto* renderer =
      reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer) name = renderer;
  context.doneCurrent();
  return name;
}

constexpr std::string_view k_no_widevine_path = "/dev/null/libwidevinecdm.so";

// The module interfaces of the Chromium this engine is built on.
CdmSupport engine_cdm_support() {
  auto chromium = chromium_major(qWebEngineChromiumVersion());
  if (!chromium) chromium = chromium_of_qtwebengine(qWebEngineVersion());
  return cdm_support(chromium.value_or(0));
}

}  // namespace

void prepare_engine(const std::string& icon_name) {
  // Before the engine's first process, which would end the program with no word why.
  if (auto refusal = sandbox_refusal(read_sandbox_environment())) fault(*refusal);
  // The engine publishes a media player of its own on the desktop's bus for every page that
  // plays; Sonalto's own player is the one the desktop should see.
  std::string flags = "--disable-features=HardwareMediaKeyHandling";
  // Each site in a renderer of its own: a frame of another site can neither read the player's
  // memory nor freeze it and the title bar.
  flags += " --site-per-process";
  auto [mode, line] = decide_rendering_mode(read_rendering_environment(), probe_gl_renderer);
  log_line(line);
  if (mode == RenderingMode::software) {
    flags += " --disable-gpu";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  } else if (mode == RenderingMode::accelerated) {
    flags += " --ignore-gpu-blocklist";
  }
  WidevinePlaces places{g_get_home_dir(), std::nullopt};
  if (const char* named = g_getenv(std::string(k_widevine_variable).c_str())) places.named = named;
  auto widevine = choose_widevine(places, engine_cdm_support());
  // The engine splits its switches at spaces.
  if (widevine.module && widevine.module->library.string().find(' ') != std::string::npos) {
    log_line("[media] the Widevine module's path has a space, which the engine cannot take: " +
             widevine.module->library.string());
  } else {
    log_line(describe_widevine(widevine, places));
    if (widevine.module) flags += " --widevine-path=" + widevine.module->library.string();
  }
  // Without a path of ours the engine looks in the browsers' folders itself and takes any file
  // of the module's name; one under a file that is no folder can never exist.
  if (flags.find(" --widevine-path=") == std::string::npos)
    flags += " --widevine-path=" + std::string(k_no_widevine_path);
  // The engine's own log lines stay off standard error unless the user asks for them with
  // flags of their own, which come last and so win.
  flags += " --log-level=3";
  if (const char* own = g_getenv("QTWEBENGINE_CHROMIUM_FLAGS"); own && *own) {
    flags += " " + std::string(own);
  }
  gio::set_engine_variable("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  // The engine names its sound streams after the application but gives them no role and its
  // own icon: the desktop's sound settings file them as music, under Sonalto's icon.
  std::string sound = "media.role=music application.icon_name=" + icon_name;
  if (const char* own = g_getenv("PULSE_PROP"); own && *own) sound = std::string(own) + " " + sound;
  gio::set_engine_variable("PULSE_PROP", sound);
}

}  // namespace sonalto::platform::qt
