/*
 * Words the two messages for a page that wants encrypted media: a notice for the user and a line
 * for the log.
 */
#include "shell/media/key_systems.h"

namespace sonalto::shell::media {

// The package that plays protected music, as the README names it.
constexpr std::string_view k_protected_media_package = "sonalto-chromium";

KeySystemNotice no_key_systems_notice(std::string_view display_name) {
  return {std::string(display_name) + " cannot play protected music",
          "This copy is built on WebKitGTK, which has no encrypted media. Music the service "
          "protects plays in the Chromium build: install the " +
              std::string(k_protected_media_package) + " package."};
}

std::string no_key_systems_log_line(std::string_view key_system) {
  // An unreadable name still gives a whole sentence: "the page asked for a key system". The view
  // is copied because the line is joined from strings.
  std::string asked = key_system.empty() ? "a key system" : std::string(key_system);
  return "[media] the page asked for " + asked +
         ": this engine has no encrypted media; protected music needs the Chromium build";
}

}  // namespace sonalto::shell::media
