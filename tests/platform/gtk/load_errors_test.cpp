// What each of the engine's errors for a page means for the user.
#include "platform/gtk/load_errors.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace sonalto::platform::gtk {
namespace {

using Kind = LoadFailureKind;

// Feeds pairs of error domain and code to failure_kind and compares the kind it returns. Both
// parts are needed because each domain numbers its codes on its own: code 0 is a name that was not
// found for the resolver, but no TLS support for the TLS domain.
TEST(LoadErrors, OnlyARefusedCertificateIsACertificateFailure) {
  struct Case {
    const char* what;
    // GLib hands out quark numbers at run time, so a domain has to come from its macro or a
    // lookup, not from a fixed number.
    GQuark domain;
    int code;
    Kind expected;
  };
  // Within one domain the code still decides. The engine's network domain gives cancelled for its
  // cancellation but other for a general failure or an unknown scheme. The last row uses a made-up
  // domain with code 1, which is a temporary lookup failure in the resolver's domain, to show that
  // a number alone never picks a kind.
  const Case cases[] = {
      // A certificate was received and is not trusted: never passed over.
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, Kind::certificate},
      // A server that hangs up during the handshake is down, not an attacker.
      {"peer failed to perform the handshake", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, Kind::other},
      {"closed without close notify", G_TLS_ERROR, G_TLS_ERROR_EOF, Kind::other},
      {"handshake failed", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, Kind::other},
      {"miscellaneous", G_TLS_ERROR, G_TLS_ERROR_MISC, Kind::other},
      {"client certificate wanted", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, Kind::other},
      {"no TLS available", G_TLS_ERROR, G_TLS_ERROR_UNAVAILABLE, Kind::other},
      {"fallback", G_TLS_ERROR, G_TLS_ERROR_INAPPROPRIATE_FALLBACK, Kind::other},
      // The network.
      {"no such name", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, Kind::name_not_resolved},
      {"name lookup failed", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
       Kind::name_not_resolved},
      {"host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, Kind::name_not_resolved},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, Kind::refused},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, Kind::unreachable},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, Kind::unreachable},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, Kind::timed_out},
      {"connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, Kind::other},
      {"broken pipe", G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, Kind::other},
      // Replaced, not failed.
      {"GIO's cancellation", G_IO_ERROR, G_IO_ERROR_CANCELLED, Kind::cancelled},
      {"the engine's cancellation", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
       Kind::cancelled},
      {"a policy", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       Kind::cancelled},
      {"a download", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, Kind::cancelled},
      {"the engine's own network error", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
       Kind::other},
      {"the engine's unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL,
       Kind::other},
      {"any other domain", g_quark_from_static_string("elsewhere"), 1, Kind::other},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row, each by its
    // label.
    EXPECT_EQ(failure_kind(c.domain, c.code), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::platform::gtk
