// The tray icon: its menu, what each entry does, and a click on the icon.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"

namespace sonalto::tray {

// Needs the tray base state; the tooltip defaults to the application's name.
platform::Result create_tray(const App& app, std::optional<std::string> tooltip);
platform::Result rebuild_tray_menu(const App& app);

void on_tray_menu(const App& app, const std::string& id);
void on_tray_icon_event(const App& app, const platform::TrayIconEvent& event);

}  // namespace sonalto::tray
