/*
 * Turns the page's media report into what the desktop player shows, and a client's request into an
 * action for the page. On the way out, parse_page_media bounds the JSON into a PageMedia and
 * player_state reduces that to a PlayerState. On the way back, page_action checks a request
 * against that state and page_action_script writes the result as JavaScript. position_at and
 * jumped carry a state forward in time, which tells ordinary playback from a seek. Times are
 * seconds on the page's side and microseconds on the player's.
 */
#include "shell/media/page_media.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sonalto::shell::media {
namespace {

using platform::PlaybackStatus;
using platform::PlayerRequest;
using platform::PlayerState;

// The path MPRIS reserves for "no current track"; real tracks get the program's own prefix, so the
// two cannot meet.
constexpr std::string_view k_no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr std::string_view k_track_prefix = "/app/sonalto/Sonalto/track/";
// Farther than a poll's drift from where playback would have got to.
constexpr std::chrono::microseconds k_jump{1'500'000};

std::optional<double> finite_number(const json::Value* value) {
  // A missing field, a value that is no number and a non-finite one all come back as none, so the
  // numbers kept in PageMedia are finite.
  if (!value) return std::nullopt;
  auto number = json::as_number(*value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::string string_or_empty(const json::Value* value) {
  const std::string* text = value ? json::as_string(*value) : nullptr;
  return text ? *text : std::string();
}

// Cut to `limit` bytes without splitting a character (the parser has checked the UTF-8).
std::string bounded_text(const json::Value* value, std::size_t limit = k_max_text_bytes) {
  std::string text = string_or_empty(value);
  if (text.size() <= limit) return text;
  // If the first byte to be dropped is a continuation byte (10xxxxxx), the cut falls inside a
  // character, so it moves back to that character's lead byte. With a limit of 1024 and a
  // three-byte character starting at 1023, the text ends at 1023 bytes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
  return text;
}

// The media session's actions; a page naming others makes the set no larger.
bool is_known_action(std::string_view action) {
  constexpr std::string_view k_actions[] = {"play",      "pause",         "stop",
                                            "seekto",    "seekbackward",  "seekforward",
                                            "nexttrack", "previoustrack", "skipad"};
  for (auto known : k_actions) {
    if (action == known) return true;
  }
  return false;
}

bool truth(const json::Value* value) {
  std::optional<bool> flag = value ? json::as_bool(*value) : std::nullopt;
  return flag && *flag;
}

// The largest area among "WxH" entries; "any" beats every size.
double largest_area(std::string_view sizes) {
  double best = 0;
  while (!sizes.empty()) {
    // Without another space, `end` is npos: substr takes the rest and `sizes` becomes empty, which
    // ends the loop. "96x96 128x128" gives 9216, then 16384, and the larger is returned.
    auto end = sizes.find(' ');
    std::string_view size = sizes.substr(0, end);
    sizes = end == std::string_view::npos ? std::string_view() : sizes.substr(end + 1);
    if (size == "any") return INFINITY;
    auto x = size.find_first_of("xX");
    if (x == std::string_view::npos) continue;
    long width = 0, height = 0;
    auto w = std::from_chars(size.data(), size.data() + x, width);
    auto h = std::from_chars(size.data() + x + 1, size.data() + size.size(), height);
    // An entry with a missing number, or one too large for a long, is passed over and the rest are
    // still read.
    if (w.ec != std::errc() || h.ec != std::errc()) continue;
    // Multiplied as doubles, because the product of two longs could overflow.
    best = std::max(best, static_cast<double>(width) * static_cast<double>(height));
  }
  return best;
}

bool shows_in_sound_menu(std::string_view src) {
  return src.starts_with("https://") && src.size() <= k_max_art_url_bytes;
}

// A double that may be far outside the integer's range, as an integer, saturating.
std::int64_t saturated(double value) {
  constexpr double k_max = 9223372036854775807.0;  // rounds up to 2^63
  // The constant is 2^63 as a double, one more than the largest integer, so reaching it already
  // counts as too large. The cast below this bound is in range.
  if (!(value < k_max)) return INT64_MAX;
  if (!(value > -k_max)) return INT64_MIN;
  return static_cast<std::int64_t>(std::llround(value));
}

}  // namespace

std::expected<PageMedia, std::string> parse_page_media(const json::Value& report) {
  if (!report.is_object()) return std::unexpected(std::string("the page reports no media"));
  PageMedia page;
  page.has_media = truth(json::find(report, "media"));
  // A report that leaves the field out counts as paused, the same as PageMedia's default.
  page.paused = !json::find(report, "paused") || truth(json::find(report, "paused"));
  page.ended = truth(json::find(report, "ended"));
  page.current_time = finite_number(json::find(report, "currentTime"));
  page.duration = finite_number(json::find(report, "duration"));
  page.rate = finite_number(json::find(report, "rate"));
  if (auto state = bounded_text(json::find(report, "playbackState"), 16); !state.empty()) {
    page.playback_state = state;
  }
  page.document_title = bounded_text(json::find(report, "title"));
  if (const auto* metadata = json::find(report, "metadata"); metadata && metadata->is_object()) {
    page.has_metadata = true;
    page.title = bounded_text(json::find(*metadata, "title"));
    page.artist = bounded_text(json::find(*metadata, "artist"));
    page.album = bounded_text(json::find(*metadata, "album"));
    if (const auto* artwork = json::find(*metadata, "artwork"); artwork && artwork->is_array()) {
      for (const auto& image : *artwork) {
        // Counts the images kept, so one dropped for its long address does not use up a place.
        if (page.artwork.size() == k_max_artwork) break;
        std::string src = string_or_empty(json::find(image, "src"));
        // Dropped whole and not cut, as a shortened address would name something else.
        if (src.size() > k_max_art_url_bytes) continue;
        page.artwork.push_back({std::move(src), bounded_text(json::find(image, "sizes"), 256)});
      }
    }
  }
  if (const auto* actions = json::find(report, "actions"); actions && actions->is_array()) {
    for (const auto& action : *actions) {
      const auto* name = json::as_string(action);
      if (name && is_known_action(*name)) page.actions.insert(*name);
    }
  }
  if (const auto* position = json::find(report, "position"); position && position->is_object()) {
    auto duration = finite_number(json::find(*position, "duration"));
    // The duration is what makes a position usable. Without a finite one the whole entry is left
    // out, and player_state falls back on the element's own time. The other fields have defaults,
    // and a negative age counts as zero.
    if (duration) {
      PageMedia::Position state;
      state.duration = *duration;
      state.position = finite_number(json::find(*position, "position")).value_or(0);
      state.rate = finite_number(json::find(*position, "rate")).value_or(1);
      state.age = std::max(0.0, finite_number(json::find(*position, "age")).value_or(0));
      page.position = state;
    }
  }
  return page;
}

std::string choose_artwork(const std::vector<Artwork>& artwork) {
  const Artwork* best = nullptr;
  // Below zero, so an image without readable sizes (area 0) can still be chosen. Only a strictly
  // larger area replaces it, so the first of equals stays.
  double best_area = -1;
  for (const auto& image : artwork) {
    if (!shows_in_sound_menu(image.src)) continue;
    double area = largest_area(image.sizes);
    if (area > best_area) {
      best = &image;
      best_area = area;
    }
  }
  return best ? best->src : std::string();
}

std::string track_id(const PageMedia& page) {
  std::string title = page.has_metadata ? page.title : std::string();
  // The document's title stands in only when there is media without metadata, the same choice
  // player_state makes for the title it shows.
  if (!page.has_metadata && page.has_media) title = page.document_title;
  if (title.empty() && page.artist.empty() && page.album.empty()) return std::string(k_no_track);
  // FNV-1a over the three, apart by a byte no text holds.
  std::uint64_t hash = 1469598103934665603ull;
  const std::string& name = title;
  for (const std::string* part : {&name, &page.artist, &page.album}) {
    for (unsigned char c : *part) {
      hash = (hash ^ c) * 1099511628211ull;
    }
    // Closing each part keeps a shifted boundary from giving the same input: title "ab" with
    // artist "c" differs from title "a" with artist "bc".
    hash = (hash ^ 0xffu) * 1099511628211ull;
  }
  // Sixteen digits, zero-padded, and the terminator. Hex digits are legal in an object path, which
  // raw titles would not be.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(k_track_prefix) + hex;
}

PlayerState player_state(const PageMedia& page) {
  PlayerState state;
  auto has = [&](const char* action) { return page.actions.contains(action); };

  // An element's own state outranks playbackState, which is read only when there is none. `ended`
  // matters only while paused: an element playing again after its end shows as playing.
  if (page.has_media) {
    state.status = !page.paused ? PlaybackStatus::playing
                   : page.ended ? PlaybackStatus::stopped
                                : PlaybackStatus::paused;
  } else if (page.playback_state == "playing") {
    state.status = PlaybackStatus::playing;
  } else if (page.playback_state == "paused") {
    state.status = PlaybackStatus::paused;
  }
  // An element can be played and paused without the page's help, but next and previous need a
  // handler the page has set.
  state.can_play = page.has_media || has("play");
  state.can_pause = page.has_media || has("pause");
  state.can_go_next = has("nexttrack");
  state.can_go_previous = has("previoustrack");

  auto& metadata = state.metadata;
  metadata.track_id = track_id(page);
  if (page.has_metadata) {
    metadata.title = page.title;
    if (!page.artist.empty()) metadata.artists = {page.artist};
    metadata.album = page.album;
    metadata.art_url = choose_artwork(page.artwork);
  } else if (page.has_media) {
    metadata.title = page.document_title;
  }

  if (page.position) {
    const auto& position = *page.position;
    metadata.length_us = to_microseconds(position.duration);
    double at = position.position;
    // The position was true when it was set, so a playing track has moved on since. Position 10
    // with age 4 at rate 1.5 gives 16 seconds; while paused it stays 10.
    if (state.status == PlaybackStatus::playing) at += position.age * position.rate;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the page gives a negative duration.
    state.position_us =
        to_microseconds(std::clamp(at, 0.0, std::max(0.0, position.duration))).value_or(0);
    // A zero or negative rate is not passed on; the state keeps its default rate.
    if (position.rate > 0) state.rate = position.rate;
  } else {
    if (page.duration && *page.duration > 0) metadata.length_us = to_microseconds(page.duration);
    state.position_us = to_microseconds(page.current_time).value_or(0);
    if (page.rate && *page.rate > 0) state.rate = *page.rate;
  }
  // Without a handler, seeking needs an element and a known length.
  state.can_seek = has("seekto") || (page.has_media && metadata.length_us.has_value());
  return state;
}

std::optional<PageAction> page_action(const PlayerRequest& request, const PlayerState& state) {
  using Kind = PlayerRequest::Kind;
  bool playing = state.status == PlaybackStatus::playing;
  auto seek_to = [&](std::int64_t target_us) -> std::optional<PageAction> {
    return PageAction{"seekto", static_cast<double>(target_us) / 1e6};
  };
  switch (request.kind) {
    case Kind::raise:
      return std::nullopt;
    case Kind::play:
      if (playing || !state.can_play) return std::nullopt;
      return PageAction{"play", std::nullopt};
    case Kind::pause:
      if (!playing || !state.can_pause) return std::nullopt;
      return PageAction{"pause", std::nullopt};
    case Kind::play_pause:
      if (playing) return state.can_pause ? std::optional(PageAction{"pause", {}}) : std::nullopt;
      return state.can_play ? std::optional(PageAction{"play", {}}) : std::nullopt;
    case Kind::stop:
      if (state.status == PlaybackStatus::stopped) return std::nullopt;
      return PageAction{"stop", std::nullopt};
    case Kind::next:
      if (!state.can_go_next) return std::nullopt;
      return PageAction{"nexttrack", std::nullopt};
    case Kind::previous:
      if (!state.can_go_previous) return std::nullopt;
      return PageAction{"previoustrack", std::nullopt};
    case Kind::seek: {
      if (!state.can_seek) return std::nullopt;
      // A step back past the beginning lands on the beginning.
      std::int64_t target = std::max<std::int64_t>(0, request.offset_us);
      // With a length of 200 s, a target of 205 s becomes "nexttrack", or nothing if the page
      // handles no next. A target of exactly 200 s is still a seek.
      if (state.metadata.length_us && target > *state.metadata.length_us) {
        // Past the end is the next track, where there is one.
        if (!state.can_go_next) return std::nullopt;
        return PageAction{"nexttrack", std::nullopt};
      }
      return seek_to(target);
    }
    case Kind::set_position:
      // The client names the track it means, so a position chosen for the previous track is not
      // applied to the one that has since begun.
      if (!state.can_seek || request.track_id != state.metadata.track_id) return std::nullopt;
      // Out-of-range positions are ignored here, unlike a seek, which is held at zero or goes on
      // to the next track.
      if (request.offset_us < 0) return std::nullopt;
      if (state.metadata.length_us && request.offset_us > *state.metadata.length_us) {
        return std::nullopt;
      }
      return seek_to(request.offset_us);
  }
  return std::nullopt;
}

std::string page_action_script(const PageAction& action) {
  // The name and the time are both written as JSON, so they stand in the script as literals. An
  // action without a time passes 0: m.act("play", 0). A page without the media object returns
  // false.
  std::string seconds = action.seconds ? json::write_compact(json::Value(*action.seconds)) : "0";
  return "var m = window.__sonaltoMedia; return m ? m.act(" +
         json::write_compact(json::Value(action.action)) + ", " + seconds + ") : false;";
}

std::optional<std::int64_t> to_microseconds(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
  // A large finite time can pass the integer's range once multiplied, so the result is saturated
  // and not cast directly.
  return saturated(*seconds * 1e6);
}

std::int64_t position_at(const PlayerState& state, std::chrono::microseconds elapsed) {
  double position = static_cast<double>(state.position_us);
  if (state.status == PlaybackStatus::playing) {
    // Worked in doubles so the sum cannot wrap. From 10 s, 2 s later at rate 1.5, it comes to 13
    // s; a length of 12 s then holds it at 12 s.
    position += static_cast<double>(elapsed.count()) * state.rate;
  }
  std::int64_t result = saturated(std::max(0.0, position));
  // A length of zero is treated as unknown, or the position would be stuck at the start.
  if (state.metadata.length_us && *state.metadata.length_us > 0) {
    result = std::min(result, *state.metadata.length_us);
  }
  return result;
}

bool jumped(const PlayerState& before, std::chrono::microseconds elapsed,
            const PlayerState& after) {
  // A new track starting elsewhere is a change of track and not a seek within one.
  if (before.metadata.track_id != after.metadata.track_id) return false;
  auto expected = position_at(before, elapsed);
  auto difference = after.position_us - expected;
  // If 12 s was expected, a report of 13 s is drift and 14 s is a jump; a difference of exactly
  // 1.5 s does not count.
  return std::abs(difference) > k_jump.count();
}

}  // namespace sonalto::shell::media
