#include "tray/launch_at_login.h"

#include "tray/state.h"

namespace sonalto::tray {

void sync_login_item(const App& app) {
  auto state = app.state<TrayBaseState>();
  if (!state) return;
  bool enabled = state->settings().start_minimised;
  // A folder we cannot write leaves the entry as it was; the tick still follows the setting.
  (void)app.platform().set_launch_at_login(enabled);
}

}  // namespace sonalto::tray
