// When Sonalto looks for a newer release: at start and every day, and when asked from the tray.
#pragma once

#include "platform/app.h"

namespace sonalto::updater {

void start_periodic_update_checks(const App& app);
void check_updates_interactive(const App& app);

}  // namespace sonalto::updater
