/*
 * Fits a remembered window rectangle into the current monitors and turns it to and from a small
 * JSON text. Saving goes through window_place_json, loading through parse_window_place, which
 * yields either a complete place or nothing. Loading does not look at the monitors, so a loaded
 * place still has to pass through fit_place before it suits the screens there are now.
 */
#include "platform/window_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/files.h"
#include "platform/json.h"

namespace sonalto::platform {
namespace {

// A stored size below this is no window a user made: the file is not used.
constexpr int k_smallest = 200;

// The shared area in square units, 0 when the rectangles are apart or only touch. Right and bottom
// edges are summed in 64 bits, since a stored position near the int limit plus a width would
// overflow an int.
std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
      std::max(a.x, b.x);
  const std::int64_t h =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
      std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Within [lowest, highest] when there is room, else at lowest.
int clamp_start(int start, int length, int area_start, int area_length) {
  // A start of 1500 with length 900 in an area from 0 to 1920 gives highest 1020, so the window
  // moves to 1020. When the length exceeds the area, highest falls below area_start and the outer
  // max wins.
  const std::int64_t highest = std::int64_t{area_start} + area_length - length;
  return static_cast<int>(
      std::max<std::int64_t>(area_start, std::min<std::int64_t>(start, highest)));
}

std::optional<int> read_int(const json::Value& object, std::string_view key) {
  const json::Value* member = json::find(object, key);
  if (!member) return std::nullopt;
  // The range is checked on the wide value, before the cast could change it. A missing member, a
  // non-integer and a number too large for an int all read as nothing.
  auto number = json::as_integer(*member);
  if (!number || *number < std::numeric_limits<int>::min() ||
      *number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

}  // namespace

WindowPlace fit_place(const WindowPlace& place, std::span<const Rect> work_areas) {
  if (work_areas.empty()) return place;
  const Rect* best = &work_areas.front();
  std::int64_t most = 0;
  if (place.positioned) {
    for (const Rect& area : work_areas) {
      // Strictly greater, so of two areas with equal overlap the earlier one is kept, and with no
      // overlap the first stays chosen.
      if (auto shared = overlap(place.normal, area); shared > most) {
        most = shared;
        best = &area;
      }
    }
  }
  const Rect& area = *best;
  WindowPlace fitted = place;
  Rect& r = fitted.normal;
  // The size is cut before the position is clamped: clamp_start needs the final length to find the
  // last start that still fits.
  r.width = std::min(r.width, area.width);
  r.height = std::min(r.height, area.height);
  if (place.positioned) {
    r.x = clamp_start(r.x, r.width, area.x, area.width);
    r.y = clamp_start(r.y, r.height, area.y, area.height);
  }
  return fitted;
}

std::string window_place_json(const WindowPlace& place) {
  json::Value value = json::Value::object();
  // Leaving both members out is how an unpositioned place is stored; parse_window_place reads
  // their absence back as positioned = false.
  if (place.positioned) {
    value["x"] = place.normal.x;
    value["y"] = place.normal.y;
  }
  value["width"] = place.normal.width;
  value["height"] = place.normal.height;
  value["maximized"] = place.maximized;
  return json::write_pretty(value);
}

std::optional<WindowPlace> parse_window_place(std::string_view text) {
  auto value = json::parse(text, {.max_depth = 1, .on_duplicate = {}});
  if (!value || !value->is_object()) return std::nullopt;
  auto width = read_int(*value, "width");
  auto height = read_int(*value, "height");
  if (!width || !height || *width < k_smallest || *height < k_smallest) return std::nullopt;
  WindowPlace place;
  place.normal.width = *width;
  place.normal.height = *height;
  auto x = read_int(*value, "x");
  auto y = read_int(*value, "y");
  // Half a position is no position: with x but no y the size is still used and the place counts as
  // unpositioned.
  place.positioned = x && y;
  if (place.positioned) {
    place.normal.x = *x;
    place.normal.y = *y;
  }
  if (const json::Value* maximized = json::find(*value, "maximized")) {
    // A value that is not a boolean reads as false and does not spoil the rest of the place.
    place.maximized = json::as_bool(*maximized).value_or(false);
  }
  return place;
}

std::optional<WindowPlace> load_window_place(const std::filesystem::path& file) {
  auto text = files::read_file(file);
  if (!text) return std::nullopt;
  return parse_window_place(*text);
}

std::expected<void, std::string> save_window_place(const std::filesystem::path& file,
                                                   const WindowPlace& place) {
  return files::write_file_atomically(file, window_place_json(place), 0600);
}

}  // namespace sonalto::platform
