/*
 * Works out a window's size, drags, double clicks and remembered place from plain numbers and
 * flags. The free functions keep no state, while BarClicks, BarDrag and NormalPlace carry a little
 * from one event to the next and so rely on being told of events in the order they happened.
 */
#include "platform/window_behaviour.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace sonalto::platform {

std::string no_display_fault(std::string_view x11_display, std::string_view wayland_display) {
  return "no display could be opened (DISPLAY=" + std::string(x11_display) +
         ", WAYLAND_DISPLAY=" + std::string(wayland_display) + ")";
}

Size fit_work_area(Size wanted, std::optional<Rect> primary_area) {
  if (!primary_area) return wanted;
  // A side of zero or less sets no limit: 800x600 in a 1366x560 area becomes 800x560.
  if (primary_area->width > 0) wanted.width = std::min(wanted.width, primary_area->width);
  if (primary_area->height > 0) wanted.height = std::min(wanted.height, primary_area->height);
  return wanted;
}

std::vector<Rect> primary_first(std::span<const Rect> areas, std::optional<std::size_t> primary) {
  std::vector<Rect> ordered(areas.begin(), areas.end());
  // An index past the end leaves the order alone. Otherwise only the primary changes rank: A, B, C
  // with primary 2 becomes C, A, B.
  if (primary && *primary < ordered.size()) {
    std::rotate(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(*primary),
                ordered.begin() + static_cast<std::ptrdiff_t>(*primary) + 1);
  }
  return ordered;
}

KeyChord key_chord(std::uint32_t keysym, Modifiers modifiers) {
  return {keysym, modifiers.ctrl, modifiers.shift, modifiers.alt, modifiers.super};
}

EdgeSides sides_of(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return {-1, -1};
    case ResizeEdge::north:
      return {-1, 0};
    case ResizeEdge::north_east:
      return {-1, 1};
    case ResizeEdge::west:
      return {0, -1};
    case ResizeEdge::east:
      return {0, 1};
    case ResizeEdge::south_west:
      return {1, -1};
    case ResizeEdge::south:
      return {1, 0};
    case ResizeEdge::south_east:
      return {1, 1};
  }
  return {-1, 0};
}

PointerAction BarClicks::press(PointerPress press, std::uint64_t now_ms,
                               std::uint64_t double_click_ms,
                               const std::function<PointerAction(const PointerPress&)>& decide) {
  press.double_click =
      last_move_ms_ && now_ms >= *last_move_ms_ && now_ms - *last_move_ms_ <= double_click_ms;
  PointerAction action = decide(press);
  // Forgotten whatever the answer, so the press that completes a double click counts as a first
  // one only if it too starts a move.
  last_move_ms_.reset();
  if (action.kind == PointerAction::Kind::move) last_move_ms_ = now_ms;
  return action;
}

bool past_drag_threshold(double dx, double dy, int drag_distance) {
  return std::abs(dx) + std::abs(dy) >= drag_distance;
}

BarDrag::Moved BarDrag::moved(Point now, bool primary_held, int drag_distance) {
  if (!from_) return {};
  if (!primary_held) {
    from_.reset();
    return {};
  }
  if (!past_drag_threshold(now.x - from_->x, now.y - from_->y, drag_distance)) {
    return {Step::wait, {}};
  }
  // Emptying from_ reports the move once; later motion gets Step::page until move_pressed() is
  // called again.
  return {Step::start_move, *std::exchange(from_, std::nullopt)};
}

bool BarDrag::released() {
  if (std::exchange(from_, std::nullopt)) return true;
  return std::exchange(menu_press_, false);
}

void NormalPlace::configured(Rect now) {
  // A repeated report must not shift the pair, or before_ would equal normal_ and the earlier
  // place be lost.
  if (now != normal_) before_ = std::exchange(normal_, now);
}

// With 800x600 in before_ and 1920x1080 in normal_, maximising at 1920x1080 brings back 800x600.
void NormalPlace::maximized(Size now) {
  // The maximised size came in just before the state: not a size of its own.
  if (normal_.width == now.width && normal_.height == now.height &&
      (before_.width != now.width || before_.height != now.height)) {
    normal_ = before_;
  }
}

}  // namespace sonalto::platform
