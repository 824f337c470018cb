// How Chromium draws the page here, chosen before its first process starts: on a software OpenGL
// renderer its GPU process and Qt's OpenGL compositing cost more CPU than painting in software.
#pragma once

#include <string>

namespace sonalto::platform::qt {

// Once the application exists and before the first webview: chooses the rendering mode, says it on
// stderr, and sets the engine's switches (the user's own QTWEBENGINE_CHROMIUM_FLAGS after ours).
void prepare_engine(const std::string& icon_name);

}  // namespace sonalto::platform::qt
