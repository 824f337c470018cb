// A listen as the program keeps it, whichever service it goes to.
#pragma once

#include <cstdint>
#include <string>

namespace sonalto::scrobble {

struct Listen {
  // When the track started, in seconds since 1970 (UTC).
  std::int64_t listened_at = 0;
  std::string artist;
  std::string track;
  std::string album;  // empty when not known
  std::int64_t duration_ms = 0;

  friend bool operator==(const Listen&, const Listen&) = default;
};

}  // namespace sonalto::scrobble
