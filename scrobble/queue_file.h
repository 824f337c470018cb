// scrobbles.json: the listens not yet accepted by the server, oldest first. Written whole
// before anything is sent and again once the server took some, so a crash at any moment loses
// none and a restart sends on from what is left.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <string>
#include <string_view>

#include "scrobble/listen.h"

namespace sonalto::scrobble {

inline constexpr std::string_view k_queue_file = "scrobbles.json";
// Beyond this the oldest listens go first.
inline constexpr std::size_t k_max_queued = 10000;
// A file larger than this is not read (10,000 long listens fit well within it).
inline constexpr std::size_t k_max_queue_file_bytes = 64 * 1024 * 1024;

// {"listens": [{"listenedAt", "artist", "track", "album", "durationMs"}, ...]}
std::string serialize_queue(const std::deque<Listen>& listens);
// The error names what is wrong; an entry without an artist or a track is one.
std::expected<std::deque<Listen>, std::string> parse_queue(std::string_view text);

// Appends `listen`, dropping the oldest beyond `bound`; returns how many were dropped.
std::size_t push_bounded(std::deque<Listen>& queue, Listen listen,
                         std::size_t bound = k_max_queued);

}  // namespace sonalto::scrobble
