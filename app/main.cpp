// Sonalto's entry point: fills the shell's configuration, builds the built-in application
// context on a thread with a large stack, and hands both to the shell run.
#include <exception>
#include <optional>

#include <unistd.h>

#include "app/context.h"
#include "app/service.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/process.h"
#include "shell/run.h"

#ifndef SONALTO_START_URL
#define SONALTO_START_URL ::sonalto::service::k_start_url
#endif

int main(int argc, char** argv) {
  using namespace sonalto;
  shell::ShellConfig config{std::string(service::k_display_name), std::string(SONALTO_START_URL)};

  constexpr std::size_t k_context_stack = 8 * 1024 * 1024;
  std::optional<app::AppContext> context;
  auto thread = start_thread({"app-context", k_context_stack, false}, [&context] {
    try {
      context = app::generate_context();
    } catch (const std::exception& error) {
      log_line(std::string("app-context: ") + error.what());
    }
  });
  if (!thread) fault("unable to create thread with 8MiB stack: " + thread.error());
  join_thread(*thread);
  if (!context) {
    log_line("the generated application context panicked during creation");
    ::_exit(101);
  }

#ifdef SONALTO_RELEASE_PUBLIC_KEY
  context->updater.public_key = SONALTO_RELEASE_PUBLIC_KEY;
#endif
  auto platform = platform::gtk::make_platform(argc, argv, std::string(service::k_identifier),
                                               config.display_name);
  return shell::run(std::move(platform), std::move(config), std::move(*context));
}
