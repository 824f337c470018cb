// When Sonalto looks for a newer release: at start and every day, and when asked from the tray.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/app.h"

namespace sonalto::updater {

inline constexpr std::chrono::hours k_check_interval{24};

void start_periodic_update_checks(const App& app);
void check_updates_interactive(const App& app);
void run_update_check(const App& app, bool interactive);

void emit_update_status(const App& app, std::string_view status,
                        std::optional<std::string_view> detail);

}  // namespace sonalto::updater
