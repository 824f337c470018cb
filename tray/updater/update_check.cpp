#include "tray/updater/update_check.h"

namespace sonalto::updater {

// Checking and installing arrive with the release manifest and its signature checks; until then
// there is nothing to fetch and no thread is started.
void start_periodic_update_checks(const App&) {}
void check_updates_interactive(const App&) {}

}  // namespace sonalto::updater
