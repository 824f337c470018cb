// What the tray base adds to the application before anything else: the link opener, the
// single-instance guard's callback and the rule that shows the window on its first page.
#pragma once

#include "platform/app.h"
#include "platform/platform.h"

namespace sonalto::tray {

void register_tray_base_plugins(platform::RunHooks& hooks, const App& app);

}  // namespace sonalto::tray
