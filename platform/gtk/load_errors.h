// What the engine's error for a main-frame load means for the user.
#pragma once

#include <glib.h>

#include "platform/window.h"

namespace sonalto::platform::gtk {

// Replaced loads (another navigation, a policy, a download) are not failures. Only a
// certificate that was received and refused is a certificate failure; a handshake cut short or
// refused by a server that hangs up is a network failure like any other.
LoadFailureKind failure_kind(GQuark domain, int code);

}  // namespace sonalto::platform::gtk
