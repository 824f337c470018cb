// What a window does alike on every engine: the title bar's clicks and drags, the edges, the
// keys, the place kept across hide and show and the size fitted to the screen. An engine's window
// turns its toolkit's events into these plain values and carries out the answers; nothing here
// asks the view anything, so a view in another process serves as well.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "platform/window_place.h"

namespace sonalto::platform {

// Every operation on a window the toolkit has destroyed fails with this.
inline const std::string k_window_gone = "the window has been destroyed";

// The fault when the toolkit finds no display; unset variables read as empty.
std::string no_display_fault(std::string_view x11_display, std::string_view wayland_display);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The wanted size, no larger than the work area of the monitor the window most likely opens on
// (the primary one), so a small screen shows the whole window beside its panels.
Size fit_work_area(Size wanted, std::optional<Rect> primary_area);

// The monitors' work areas with the primary's first, as fit_place wants them.
std::vector<Rect> primary_first(std::span<const Rect> areas, std::optional<std::size_t> primary);

struct Modifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
};
KeyChord key_chord(std::uint32_t keysym, Modifiers modifiers);

// Which sides of the window an edge moves: -1 the top or left, 1 the bottom or right, 0 neither.
struct EdgeSides {
  int vertical = 0;
  int horizontal = 0;
  bool operator==(const EdgeSides&) const = default;
};
EdgeSides sides_of(ResizeEdge edge);

// The title bar's double click, counted by the window rather than the toolkit: a move started
// by the first press takes the pointer away until it is released, so the toolkit never sees the
// second. Only a press that moved the window can be the first of a double click.
class BarClicks {
 public:
  // Asks `decide` what the press does, telling it whether the press completes a double click,
  // and remembers the press for the next one. Times in milliseconds of the toolkit's clock.
  PointerAction press(PointerPress press, std::uint64_t now_ms, std::uint64_t double_click_ms,
                      const std::function<PointerAction(const PointerPress&)>& decide);

 private:
  std::optional<std::uint64_t> last_move_ms_;
};

// A press on the bar moves the window once the pointer has gone this far from it (in the
// toolkit's drag distance, counted along both axes), so that a click stays a click.
bool past_drag_threshold(double dx, double dy, int drag_distance);

// A press on the bar that moves the window waits for the pointer to move: a window manager that
// takes the pointer for a move keeps the second press of a double click from us until the button
// is released. Positions on the screen, in the toolkit's units.
class BarDrag {
 public:
  struct Point {
    double x = 0, y = 0;
  };
  // Any new press ends a move still waiting.
  void pressed() { from_.reset(); }
  void move_pressed(Point at) { from_ = at; }
  // A secondary press went to the window's menu: its release is not the page's either.
  void menu_pressed() { menu_press_ = true; }

  enum class Step { page, wait, start_move };
  struct Moved {
    Step step = Step::page;
    Point from;  // for start_move: where the press was, so the way since then counts too
  };
  // The pointer moved, with the primary button still held or not.
  Moved moved(Point now, bool primary_held, int drag_distance);
  // A button was let go: true when the release belongs to the bar, not the page.
  bool released();

 private:
  std::optional<Point> from_;
  bool menu_press_ = false;
};

// Where the window was when last hidden, to be put back when it is shown: a window manager
// places a newly mapped window by its own rules. A maximised window keeps the place it had.
class KeptPlace {
 public:
  void keep(Rect place) { kept_ = place; }
  void hiding(bool visible, bool maximized, Rect now) {
    if (visible && !maximized) kept_ = now;
  }
  // The place to put the window before showing it; nothing for a window already shown.
  std::optional<Rect> showing(bool hidden) const { return hidden ? kept_ : std::nullopt; }

 private:
  std::optional<Rect> kept_;
};

// The window's size and place when last not maximised, for the next run. The window manager may
// report the maximised size just before the maximised state, so the one before is kept too.
class NormalPlace {
 public:
  void start(Rect place) { normal_ = before_ = place; }
  // A new size or place while not maximised.
  void configured(Rect now);
  // The window became maximised at this size.
  void maximized(Size now);
  const Rect& normal() const { return normal_; }

 private:
  Rect normal_, before_;
};

}  // namespace sonalto::platform
