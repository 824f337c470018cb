// What OpenGL this desktop gives a program, and the rendering mode chosen from it for the
// webview's settings.
#pragma once

#include <optional>
#include <string>

#include "platform/rendering_mode.h"

typedef struct _WebKitSettings WebKitSettings;

namespace sonalto::platform::gtk {

// The GL_RENDERER string of an OpenGL ES context made on the default display's EGL (the one the
// engine renders with); nullopt when no context can be made. Loads the driver: tens of ms.
std::optional<std::string> probe_gl_renderer();

// Chooses the mode once per process (asking the driver only when the environment leaves it open),
// says it on stderr, and sets the engine's hardware-acceleration policy to match.
void apply_rendering_mode(WebKitSettings* settings);

}  // namespace sonalto::platform::gtk
