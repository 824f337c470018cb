#include "tray/builder_hook.h"

#include "tray/opener.h"
#include "tray/window_state.h"

namespace sonalto::tray {

void register_tray_base_plugins(platform::RunHooks& hooks, const App& app) {
  hooks.on_link_activation = [app](const platform::LinkActivation& link) {
    return on_link_activation(app, link);
  };
  // A second start of the program brings this one's window forward.
  hooks.on_second_instance = [app] { show_main_window(app); };
  hooks.on_page_load = [app](const platform::PageLoad& load) { page_load_rule(app, load); };
}

}  // namespace sonalto::tray
