// When a tray icon that the desktop's watcher refused is offered to it again. A watcher that
// has just taken its bus name may not answer yet, so a refusal is tried again a few times with
// growing waits; after that the icon waits for the watcher to come back.
#pragma once

#include <chrono>
#include <optional>

namespace sonalto::platform {

inline constexpr int k_tray_registration_retries = 5;
inline constexpr std::chrono::milliseconds k_tray_registration_first_wait{250};

// The wait before the next try after `failures` refusals in a row (1 for the first), or none
// when the icon should stop trying.
std::optional<std::chrono::milliseconds> tray_registration_retry_delay(int failures);

}  // namespace sonalto::platform
