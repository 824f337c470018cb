/*
 * Reads the graphics driver's renderer string from a throwaway OpenGL ES context and turns the
 * chosen rendering mode into WebKit's hardware-acceleration policy. The first apply_rendering_mode
 * call hands the probe to the decision as a callback, logs the outcome and keeps the mode for the
 * rest of the process. The probe takes the display of GTK's window system, then makes config,
 * context and surface in that order, since each needs the one before.
 */
#include "platform/gtk/gl_renderer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

// Compares whole words: a substring search would also find a name inside a longer one. With the
// list "A_b A_bc" and the name "A_bc", the first word fails, four characters are dropped and the
// second matches. A null list, which EGL returns when a query fails, holds nothing.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    auto end = rest.find(' ');
    // For the last word `end` is npos and substr takes all that is left, so it is compared before
    // the loop breaks.
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The EGL display of the window system GTK talks to, where the engine renders too; the
// platform's default display elsewhere.
EGLDisplay window_system_display() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
  if (display && GDK_IS_X11_DISPLAY(display) && has_extension(client, "EGL_KHR_platform_x11")) {
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display),
                                    nullptr);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (display && GDK_IS_WAYLAND_DISPLAY(display) &&
      has_extension(client, "EGL_KHR_platform_wayland")) {
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR,
                                    gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

std::optional<std::string> probe_gl_renderer() {
  EGLDisplay display = window_system_display();
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  // The display stays initialised: GTK may share it, and the engine initialises it again anyway.
  if (!eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
    return std::nullopt;
  }
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // A context without a config is only legal with the extension; otherwise a real config is
  // needed, one that also allows the pbuffer made below.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!has_extension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count is checked too.
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) return std::nullopt;
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  EGLSurface surface = EGL_NO_SURFACE;
  if (!has_extension(extensions, "EGL_KHR_surfaceless_context") && config != EGL_NO_CONFIG_KHR) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
  }
  std::optional<std::string> renderer;
  // glGetString answers only while a context is current, and its text belongs to the driver, so it
  // is copied before the context goes.
  if (eglMakeCurrent(display, surface, surface, context)) {
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
      renderer = text;
    }
    // EGL puts off destroying a context that is still current, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  return renderer;
}

void apply_rendering_mode(WebKitSettings* settings) {
  static const platform::RenderingMode mode = [] {
    auto decision = platform::decide_rendering_mode(read_rendering_environment(),
                                                    [] { return probe_gl_renderer(); });
    log_line(decision.line);
    return decision.mode;
  }();
  switch (mode) {
    case platform::RenderingMode::engine_default:
      return;
    case platform::RenderingMode::accelerated:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
      return;
    case platform::RenderingMode::software:
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      return;
  }
}

}  // namespace sonalto::platform::gtk
