// The shell run: assembles the application from the tray base and the shell's start-up hook
// and runs the event loop until the process ends.
#pragma once

#include <memory>
#include <string>

#include "app/context.h"
#include "platform/app.h"
#include "platform/platform.h"

namespace sonalto::shell {

struct ShellConfig {
  std::string display_name;
  std::string start_url;
};

// Returns the process's exit code.
int run(std::shared_ptr<platform::Platform> platform, ShellConfig config, app::AppContext context);

// The pieces of the run, apart for the tests.
platform::Result start_up(App& app, const ShellConfig& config);
// Returns true when the exit request is held off.
bool on_exit_requested(const App& app);
void on_tray_action(const App& app, const json::Value& payload);

}  // namespace sonalto::shell
