#include "platform/qt/load_errors.h"

namespace sonalto::platform::qt {

// Chromium's net error numbers (net/base/net_error_list.h): 0 to -99 general, -100 to -199
// connection, -200 to -299 certificate, -800 to -899 name resolution.
std::optional<LoadFailureKind> failure_kind(int code) {
  if (code > 0) {
    if (code >= 500 && code <= 599) return LoadFailureKind::http_status;
    return std::nullopt;
  }
  switch (code) {
    case -3:   // ABORTED: another load or a policy took its place
    case -20:  // BLOCKED_BY_CLIENT: refused by the navigation policy
      return LoadFailureKind::cancelled;
    case -105:  // NAME_NOT_RESOLVED
    case -137:  // NAME_RESOLUTION_FAILED
      return LoadFailureKind::name_not_resolved;
    case -102:  // CONNECTION_REFUSED
      return LoadFailureKind::refused;
    case -106:  // INTERNET_DISCONNECTED
    case -108:  // ADDRESS_INVALID
    case -109:  // ADDRESS_UNREACHABLE
    case -104:  // CONNECTION_FAILED
      return LoadFailureKind::unreachable;
    case -7:    // TIMED_OUT
    case -118:  // CONNECTION_TIMED_OUT
      return LoadFailureKind::timed_out;
    default:
      break;
  }
  if (code <= -200 && code > -300) return LoadFailureKind::certificate;
  if (code <= -800 && code > -900) return LoadFailureKind::name_not_resolved;
  return LoadFailureKind::other;
}

}  // namespace sonalto::platform::qt
