/*
 * Sorts the error WebKit reports for a load into the kinds of failure the user is told about.
 */
#include "platform/gtk/load_errors.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace sonalto::platform::gtk {

LoadFailureKind failure_kind(GQuark domain, int code) {
  // Tested first, because a cancelled GIO operation would otherwise reach the switch below and
  // count as a failure of kind other.
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR ||
      domain == WEBKIT_DOWNLOAD_ERROR ||
      (domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
      (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED)) {
    return LoadFailureKind::cancelled;
  }
  // Name lookup can fail in the resolver's own domain or as a GIO host-not-found error; both give
  // the same kind.
  if (domain == G_RESOLVER_ERROR) return LoadFailureKind::name_not_resolved;
  if (domain == G_TLS_ERROR) {
    return code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadFailureKind::certificate
                                               : LoadFailureKind::other;
  }
  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::refused;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadFailureKind::unreachable;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::timed_out;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::name_not_resolved;
      default:
        return LoadFailureKind::other;
    }
  }
  // Domains not named above end here, and so do WebKit network errors other than a cancelled load.
  return LoadFailureKind::other;
}

}  // namespace sonalto::platform::gtk
