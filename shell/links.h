// Links meant for a new tab open in the desktop's default handler: a link with target "_blank"
// or one clicked with Ctrl or Shift, to a web, mailto or tel address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace sonalto::shell {

// Web, mailto and tel addresses; nothing else is handed to the desktop.
bool is_openable_scheme(std::string_view scheme);
// The address to hand to the desktop's default handler, as parsed here; none when the link
// stays in the page.
std::optional<std::string> default_handler_target(const platform::LinkActivation& link);

}  // namespace sonalto::shell
