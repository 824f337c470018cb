#include "platform/qt/rendering.h"

#include <glib.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/rendering_mode.h"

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

}  // namespace

void prepare_engine() {
  // The engine publishes a media player of its own on the desktop's bus for every page that
  // plays; Sonalto's own player is the one the desktop should see.
  std::string flags = "--disable-features=HardwareMediaKeyHandling";
  auto env = read_rendering_environment();
  std::optional<std::string> renderer;
  if (needs_gl_renderer(env)) renderer = probe_gl_renderer();
  auto mode = choose_rendering_mode(env, renderer);
  log_line(describe_rendering_mode(env, renderer, mode));
  if (mode == RenderingMode::software) {
    flags += " --disable-gpu";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  } else if (mode == RenderingMode::accelerated) {
    flags += " --ignore-gpu-blocklist";
  }
  if (const char* own = g_getenv("QTWEBENGINE_CHROMIUM_FLAGS"); own && *own) {
    flags = std::string(own) + " " + flags;
  }
  g_setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), TRUE);
}

}  // namespace sonalto::platform::qt
