// What a failed load of the main frame was, from the net error Chromium reports.
#pragma once

#include "platform/window.h"

namespace sonalto::platform::qt {

// `code` is Chromium's net error (negative), or the HTTP status where the server answered with
// an error (positive). nullopt: not a failure of the load (a 4xx page is the server's own page).
std::optional<LoadFailureKind> failure_kind(int code);

}  // namespace sonalto::platform::qt
