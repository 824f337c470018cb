// Sonalto's entry point: the desktop platform, the built-in configuration, and the run.
#include <cstdio>

#include "app/command_line.h"
#include "app/service.h"
#include "platform/gio/desktop_services.h"
#include "platform/process.h"
#include "shell/program.h"

#ifdef SONALTO_ENGINE_CHROMIUM
#include "platform/qt/qt_platform.h"
namespace engine = sonalto::platform::qt;
#else
#include "platform/gtk/gtk_platform.h"
namespace engine = sonalto::platform::gtk;
#endif

#ifndef SONALTO_START_URL
// A build can define this macro itself to start at another address; the default applies only when
// it has not.
#define SONALTO_START_URL ::sonalto::service::k_start_url
#endif
#ifndef SONALTO_RELEASE_PUBLIC_KEY
#define SONALTO_RELEASE_PUBLIC_KEY ::sonalto::service::k_release_public_key
#endif

// The order matters: the command line is settled first, then the platform is made, and only its
// services can name the data directory that the shell's configuration needs.
int main(int argc, char** argv) {
  using namespace sonalto;
  std::vector<std::string> args(argv, argv + argc);
  // Help and version never touch the desktop or a running copy.
  auto line = app::parse_command_line(args, service::k_display_name, service::k_version);
  if (line.action != app::CommandLine::Action::run) {
    std::fputs(line.text.c_str(), line.action == app::CommandLine::Action::error ? stderr : stdout);
    return line.exit_code;
  }
  // `engine` was chosen at compile time, so both platform namespaces must offer make_platform with
  // these same arguments.
  auto desktop = engine::make_platform(argc, argv, std::string(service::k_identifier),
                                       std::string(service::k_display_name));
  auto& services = desktop->services();
  auto data_dir = services.user_data_dir();
  // The result is dereferenced below without another check, so this call must not return.
  if (!data_dir) fault("app_data_dir: " + data_dir.error());
  shell::ShellConfig config;
  config.display_name = std::string(service::k_display_name);
  config.desktop_entry = std::string(service::k_identifier);
  config.version = std::string(service::k_version);
  config.start_url = std::string(SONALTO_START_URL);
  config.data_dir = *data_dir;
  // The shell gets the argument list held by the platform's services; the parsed `line` goes no
  // further than the check above.
  config.args = services.args;
  config.release_public_key = std::string(SONALTO_RELEASE_PUBLIC_KEY);
  config.update_endpoints = {std::string(service::k_release_manifest_url)};
#ifdef SONALTO_RELEASE_BUILD
  // The endpoint and the key are set in either build; only this flag differs.
  config.install_updates = true;
#else
  config.install_updates = false;
#endif
  return shell::run(desktop->platform(), std::move(config));
}
