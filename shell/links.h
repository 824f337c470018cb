// Links meant for a new tab open in the desktop's default handler: a link with target "_blank"
// or one clicked with Ctrl or Shift, to a web, mailto or tel address.
#pragma once

#include <string_view>

#include "platform/window.h"

namespace sonalto::shell {

// Web, mailto and tel addresses; nothing else is handed to the desktop.
bool is_openable_scheme(std::string_view scheme);
bool opens_in_default_handler(const platform::LinkActivation& link);

}  // namespace sonalto::shell
