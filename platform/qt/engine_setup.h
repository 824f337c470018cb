// The engine's switches, set before its first process starts: how it draws the page (on a
// software OpenGL renderer its GPU process and Qt's OpenGL compositing cost more CPU than painting
// in software), which Widevine module it loads, and what it tells the desktop.
#pragma once

#include <string>

namespace sonalto::platform::qt {

// Once the application exists and before the first webview: chooses the rendering mode and the
// Widevine module, says both on stderr, and sets the engine's switches (the user's own
// QTWEBENGINE_CHROMIUM_FLAGS after ours).
void prepare_engine(const std::string& icon_name);

}  // namespace sonalto::platform::qt
