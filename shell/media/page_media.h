// What the desktop's media controls show for the page, and what a client's request asks of the
// page: plain rules over what the page's media session and its playing element report. The
// report is the page's and is bounded here: each text, the artwork and the numbers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/media.h"

namespace sonalto::shell::media {

// Longer texts are cut (at a character's boundary), longer artwork addresses dropped.
inline constexpr std::size_t k_max_text_bytes = 1024;
inline constexpr std::size_t k_max_art_url_bytes = 2048;
inline constexpr std::size_t k_max_artwork = 16;

struct Artwork {
  std::string src;
  std::string sizes;  // "96x96 128x128", "any" or empty
};

// The page as the media session script reports it.
struct PageMedia {
  bool has_media = false;  // an element has played or is in the document
  bool paused = true;
  bool ended = false;
  std::optional<double> current_time;  // seconds
  std::optional<double> duration;
  std::optional<double> rate;           // the element's playback rate
  std::string playback_state = "none";  // navigator.mediaSession.playbackState
  std::string document_title;
  bool has_metadata = false;
  std::string title, artist, album;
  std::vector<Artwork> artwork;
  std::set<std::string> actions;  // the actions the page set a handler for
  struct Position {
    double duration = 0, position = 0, rate = 1, age = 0;  // seconds; age: since it was set
  };
  std::optional<Position> position;
};

// The script's report; an error for anything else (a page without the script gives null).
std::expected<PageMedia, std::string> parse_page_media(const json::Value& report);

// The artwork a sound menu shows best: the largest image served over https ("any" counts as
// largest). Plain http could point the desktop at an address inside this machine or network,
// and data: images could be of any size.
std::string choose_artwork(const std::vector<Artwork>& artwork);

// A stable object path per track (title, artist and album), NoTrack without any.
std::string track_id(const PageMedia& page);

platform::PlayerState player_state(const PageMedia& page);

// Something for the page to do: a media session action ("play", "pause", "stop", "nexttrack",
// "previoustrack", "seekto" with a time in seconds).
struct PageAction {
  std::string action;
  std::optional<double> seconds;
  friend bool operator==(const PageAction&, const PageAction&) = default;
};

// What a client's request comes to in the page, given what the player shows; none when the
// request has no effect (as the interface says for a pause while paused, a Next nobody
// handles, a position past the track's end). Seek arrives with its target already absolute.
std::optional<PageAction> page_action(const platform::PlayerRequest& request,
                                      const platform::PlayerState& state);

// The body of an async script function carrying the action out.
std::string page_action_script(const PageAction& action);

// Seconds as whole microseconds, saturating at the type's limits; none for a negative or
// non-finite time.
std::optional<std::int64_t> to_microseconds(std::optional<double> seconds);

// The position `elapsed` after the state was taken: moving only while playing, never below
// zero nor past the track's length, saturating where the sum would overflow.
std::int64_t position_at(const platform::PlayerState& state, std::chrono::microseconds elapsed);

// Whether playback jumped between two states `elapsed` apart, more than a poll's drift: the
// same track, somewhere else than where it would have played to.
bool jumped(const platform::PlayerState& before, std::chrono::microseconds elapsed,
            const platform::PlayerState& after);

}  // namespace sonalto::shell::media
