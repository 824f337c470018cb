// Launch at login follows the stored "Start Minimised" switch and nothing else.
#pragma once

#include "platform/app.h"

namespace sonalto::tray {

void sync_login_item(const App& app);

}  // namespace sonalto::tray
