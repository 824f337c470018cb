/*
 * Turns the queue of unsent listens into JSON text and back, and keeps its length within a bound.
 * Reading and writing the file itself is left to the caller. The order of the list is the order of
 * the queue, which push_bounded relies on to find the oldest at the front.
 */
#include "scrobble/queue_file.h"

#include "platform/json.h"

namespace sonalto::scrobble {

// An unknown album or length is written as "" or 0, which parse_queue reads back as the same
// values.
std::string serialize_queue(const std::deque<Listen>& listens) {
  json::Value entries = json::Value::array();
  for (const auto& listen : listens) {
    json::Value entry = json::Value::object();
    entry["listenedAt"] = listen.listened_at;
    entry["artist"] = listen.artist;
    entry["track"] = listen.track;
    entry["album"] = listen.album;
    entry["durationMs"] = listen.duration_ms;
    entries.push_back(std::move(entry));
  }
  json::Value file = json::Value::object();
  file["listens"] = std::move(entries);
  return json::write_pretty(file);
}

// All or nothing: the first bad entry fails the whole text, so a caller never gets a queue with
// listens silently missing. Album and length may be absent and keep their defaults, but a length
// that is present must be an integer of 0 or more.
std::expected<std::deque<Listen>, std::string> parse_queue(std::string_view text) {
  auto file = json::parse(text);
  if (!file) return std::unexpected(file.error());
  const auto* entries = json::find(*file, "listens");
  if (!entries || !entries->is_array()) return std::unexpected(std::string("no \"listens\" list"));
  std::deque<Listen> listens;
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const auto& entry = (*entries)[index];
    // The number in the message counts from 0, as the list's index does.
    auto fail = [index](std::string_view what) {
      return std::unexpected("listen " + std::to_string(index) + ": " + std::string(what));
    };
    Listen listen;
    auto at = json::find(entry, "listenedAt");
    auto listened_at = at ? json::as_integer(*at) : std::nullopt;
    if (!listened_at || *listened_at < 0) return fail("no \"listenedAt\" time");
    listen.listened_at = *listened_at;
    const auto* artist = json::find_string(entry, "artist");
    const auto* track = json::find_string(entry, "track");
    if (!artist || artist->empty()) return fail("no \"artist\"");
    if (!track || track->empty()) return fail("no \"track\"");
    listen.artist = *artist;
    listen.track = *track;
    if (const auto* album = json::find_string(entry, "album")) listen.album = *album;
    if (auto duration = json::find(entry, "durationMs")) {
      auto ms = json::as_integer(*duration);
      if (!ms || *ms < 0) return fail("\"durationMs\" is no length");
      listen.duration_ms = *ms;
    }
    listens.push_back(std::move(listen));
  }
  return listens;
}

std::size_t push_bounded(std::deque<Listen>& queue, Listen listen, std::size_t bound) {
  queue.push_back(std::move(listen));
  std::size_t dropped = 0;
  // A loop, since the queue may already be over the bound: 5 entries and a bound of 3 drop 3 after
  // the append. With a bound of 0 the new listen goes too.
  while (queue.size() > bound) {
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

}  // namespace sonalto::scrobble
