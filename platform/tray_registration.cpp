/*
 * Doubles the wait with each refusal, from 250 ms to 4000 ms at the fifth, then gives none.
 */
#include "platform/tray_registration.h"

namespace sonalto::platform {

std::optional<std::chrono::milliseconds> tray_registration_retry_delay(int failures) {
  if (failures < 1 || failures > k_tray_registration_retries) return std::nullopt;
  return k_tray_registration_first_wait * (1 << (failures - 1));
}

}  // namespace sonalto::platform
