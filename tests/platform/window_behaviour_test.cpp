/*
 * Checks window decisions that need no toolkit: pairing presses into double clicks, turning a
 * press into a window move, fitting sizes to monitors and remembering where a window belongs. The
 * click, drag and place objects carry state from one event to the next, so their tests replay
 * short sequences on a fresh object per row. The rest are plain functions checked against tables
 * of inputs and results. Times, distances and sizes come in as arguments, so neither a clock nor a
 * display is involved.
 */
#include "platform/window_behaviour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonalto::platform {
namespace {

using Kind = PointerAction::Kind;

TEST(WindowBehaviour, TheBarsDoubleClickFollowsOnlyAPressThatMovedTheWindow) {
  struct Press {
    std::uint64_t at_ms;
    Kind answer;        // what the owner decides for it
    bool double_click;  // what the owner is told
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
  };
  // The limit is 400 ms and counts as in time: 1400 - 1000 = 400 pairs, 401 doesn't. What counts
  // is the owner's answer to the earlier press: a move opens a pair, while a page press, resize,
  // menu or toggle leaves none open. So in the row with a page press between, the second press is
  // still told true, but the third is not. Times are unsigned, so a plain 900 - 1000 would wrap
  // round to a huge number instead of going below zero.
  const Case cases[] = {
      {"a first press is never a double click", {{1000, Kind::move, false}}},
      {"a second press on the bar in time",
       {{1000, Kind::move, false}, {1400, Kind::toggle_maximize, true}}},
      {"just too late", {{1000, Kind::move, false}, {1401, Kind::move, false}}},
      {"after a press on the page",
       {{1000, Kind::page, false}, {1100, Kind::move, false}, {1200, Kind::move, true}}},
      {"a press on the page between",
       {{1000, Kind::move, false}, {1100, Kind::page, true}, {1200, Kind::move, false}}},
      {"after a resize", {{1000, Kind::resize, false}, {1100, Kind::move, false}}},
      {"after the window menu", {{1000, Kind::window_menu, false}, {1100, Kind::move, false}}},
      {"a toggle ends the pair: a third press starts anew",
       {{1000, Kind::move, false}, {1100, Kind::toggle_maximize, true}, {1200, Kind::move, false}}},
      {"a clock that went back", {{1000, Kind::move, false}, {900, Kind::move, false}}},
  };
  for (const auto& c : cases) {
    BarClicks clicks;
    for (const auto& p : c.presses) {
      // Stays empty unless the owner is asked, so a press that never reaches the callback is
      // caught by the ASSERT below.
      std::optional<bool> told;
      PointerPress press;
      press.double_click = !p.double_click;  // the toolkit's own guess is replaced
      // The owner hears about the double click before it answers, and its answer is both returned
      // to the caller and remembered for the next press.
      PointerAction action = clicks.press(press, p.at_ms, 400, [&](const PointerPress& seen) {
        told = seen.double_click;
        return PointerAction{p.answer, ResizeEdge::north};
      });
      ASSERT_TRUE(told) << c.what;
      EXPECT_EQ(*told, p.double_click) << c.what << " at " << p.at_ms;
      EXPECT_EQ(action.kind, p.answer) << c.what;
    }
  }
}

// The distance is the sum of both directions, and reaching the limit is enough. With a limit of
// 10, (-5, 4) gives 9 and stays, while (-5, 5) gives 10 and moves, though its straight-line length
// is only about 7.1.
TEST(WindowBehaviour, APressMovesTheWindowOnceThePointerPassesTheDragDistance) {
  const struct {
    double dx, dy;
    bool moves;
  } cases[] = {
      {0, 0, false},  {9, 0, false}, {10, 0, true},   {0, -10, true},
      {-5, 4, false}, {-5, 5, true}, {30, -30, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(past_drag_threshold(c.dx, c.dy, 10), c.moves) << c.dx << "," << c.dy;
  }
}

TEST(WindowBehaviour, APressOnTheBarMovesTheWindowOnlyOnceThePointerGoes) {
  using Step = BarDrag::Step;
  // p: a press to the page, b: a move press on the bar at (100, 10), m: the menu's press,
  // digits: the pointer moved that far to the right with the button held, u: moved with it let
  // go, r: released. Each event's answer: page, wait or start for a move, and for a release
  // whether it is the bar's.
  struct Case {
    const char* events;
    const char* answers;
  };
  const Case cases[] = {
      {"b3r", "-wB"},     // a click on the bar stays a click
      {"b9", "-s"},       // past the drag distance: the move starts
      {"b39r", "-wsP"},   // once started, its release is the window manager's
      {"b9 9", "-sp"},    // a move starts once
      {"bu9", "-pp"},     // the button let go before it went far: nothing more
      {"bp9r", "--pP"},   // a press on the page in between ends the wait
      {"3r", "pP"},       // the page's own drags and releases stay the page's
      {"mr r", "-BP"},    // the menu's release is the bar's, once
      {"mbr r", "--BB"},  // a move press's release first, then the menu's
  };
  for (const auto& c : cases) {
    BarDrag drag;
    std::string answers;
    for (const char* e = c.events; *e; ++e) {
      // Spaces just set off the later events for the reader and get no answer.
      if (*e == ' ') continue;
      if (*e == 'p') {
        drag.pressed();
        answers += '-';
      } else if (*e == 'b') {
        // Every press reports pressed() first, which ends a wait left by an earlier press;
        // move_pressed() then starts a new one. In the other order the new wait would be lost.
        drag.pressed();
        drag.move_pressed({100, 10});
        answers += '-';
      } else if (*e == 'm') {
        drag.pressed();
        // The menu's release is remembered separately from the move's. In "mbr r" it outlasts the
        // pressed() of the next press, so both releases are the bar's.
        drag.menu_pressed();
        answers += '-';
      } else if (*e == 'r') {
        answers += drag.released() ? 'B' : 'P';
      } else {
        // A move with the button up goes 9 to the right, well past the limit of 5, so the missing
        // button is what stops it and not the distance.
        double way = *e == 'u' ? 9 : *e - '0';
        auto moved = drag.moved({100 + way, 10}, *e != 'u', 5);
        answers += moved.step == Step::start_move ? 's' : moved.step == Step::wait ? 'w' : 'p';
        if (moved.step == Step::start_move) {
          // The move starts from where the button went down, not from where the pointer was when
          // it passed the limit.
          EXPECT_EQ(moved.from.x, 100) << c.events;
          EXPECT_EQ(moved.from.y, 10) << c.events;
        }
      }
    }
    EXPECT_EQ(answers, c.answers) << c.events;
  }
}

// The first number is the vertical side and the second the horizontal one: -1 is the top or left,
// 1 the bottom or right, and 0 means that direction keeps its size. A corner sets both.
TEST(WindowBehaviour, EachEdgeMovesItsSides) {
  const struct {
    ResizeEdge edge;
    EdgeSides sides;
  } cases[] = {
      {ResizeEdge::north_west, {-1, -1}}, {ResizeEdge::north, {-1, 0}},
      {ResizeEdge::north_east, {-1, 1}},  {ResizeEdge::west, {0, -1}},
      {ResizeEdge::east, {0, 1}},         {ResizeEdge::south_west, {1, -1}},
      {ResizeEdge::south, {1, 0}},        {ResizeEdge::south_east, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sides_of(c.edge), c.sides) << static_cast<int>(c.edge);
  }
}

// Width and height are limited separately, so the shape may change: 1280 x 800 in an area 700 high
// becomes 1280 x 700. An area with no size counts as no monitor, since fitting to it would give a
// window of 0 x 0.
TEST(WindowBehaviour, TheWantedSizeFitsThePrimaryWorkArea) {
  const struct {
    const char* what;
    Size wanted;
    std::optional<Rect> area;
    Size fitted;
  } cases[] = {
      {"a large screen keeps it", {1280, 800}, Rect{0, 32, 1920, 1048}, {1280, 800}},
      {"a small screen shrinks it", {1280, 800}, Rect{0, 27, 1024, 741}, {1024, 741}},
      {"only the height too large", {1280, 800}, Rect{0, 0, 1920, 700}, {1280, 700}},
      {"no monitor", {1280, 800}, std::nullopt, {1280, 800}},
      {"an area with no size yet", {1280, 800}, Rect{0, 0, 0, 0}, {1280, 800}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_work_area(c.wanted, c.area), c.fitted) << c.what;
  }
}

// The primary area moves to the front and the others keep their order, so 2 turns a, b, c into c,
// a, b. An index past the end, like 7 of three, leaves the order alone.
TEST(WindowBehaviour, ThePrimaryWorkAreaComesFirst) {
  const Rect a{0, 0, 100, 100}, b{100, 0, 100, 100}, c{200, 0, 100, 100};
  const std::vector<Rect> three = {a, b, c};
  const struct {
    std::optional<std::size_t> primary;
    std::vector<Rect> ordered;
  } cases[] = {
      {0, {a, b, c}}, {2, {c, a, b}}, {1, {b, a, c}}, {std::nullopt, {a, b, c}}, {7, {a, b, c}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(primary_first(three, k.primary), k.ordered) << k.primary.value_or(99);
  }
}

TEST(WindowBehaviour, AHiddenWindowIsPutBackWhereItWas) {
  const Rect first{10, 20, 900, 600}, moved{300, 200, 800, 500}, huge{0, 0, 1920, 1080};
  const struct {
    const char* what;
    std::optional<Rect> kept_at_start;
    bool visible, maximized;
    Rect now;
    std::optional<Rect> shown_at;
  } cases[] = {
      {"a shown window is kept where it is", std::nullopt, true, false, moved, moved},
      {"a maximised one keeps its last place", first, true, true, huge, first},
      {"a maximised one with none has none", std::nullopt, true, true, huge, std::nullopt},
      {"hiding a hidden one changes nothing", first, false, false, moved, first},
  };
  for (const auto& c : cases) {
    KeptPlace kept;
    if (c.kept_at_start) kept.keep(*c.kept_at_start);
    // Hiding stores the current place when the window is visible and not maximised. Otherwise the
    // earlier place stays, so a maximised window's full-screen rectangle, or a stale one from a
    // hidden window, never replaces it.
    kept.hiding(c.visible, c.maximized, c.now);
    EXPECT_EQ(kept.showing(true), c.shown_at) << c.what;
    // Passing false yields no place, even in rows where one was just given for true.
    EXPECT_EQ(kept.showing(false), std::nullopt) << c.what;
  }
}

// A toolkit may report the large size before it says the window is maximised, so the latest place
// can be the wrong one. If it has the maximised size, the place before it is taken: moved then big
// gives moved, and big alone gives the start. In the last row both places are 900 x 600, so going
// back would gain nothing and the latest is kept.
TEST(WindowBehaviour, TheNormalPlaceIgnoresTheMaximisedSizeReportedBeforeTheState) {
  const Rect start{10, 20, 900, 600}, moved{50, 60, 900, 600}, big{0, 0, 1920, 1048};
  const struct {
    const char* what;
    std::vector<Rect> configured;
    std::optional<Size> maximized_at;
    Rect normal;
  } cases[] = {
      {"moved", {moved}, std::nullopt, moved},
      {"the same place twice", {moved, moved}, std::nullopt, moved},
      {"the maximised size came just before the state", {moved, big}, Size{1920, 1048}, moved},
      {"maximised at another size: kept", {moved}, Size{1920, 1048}, moved},
      {"the first report already maximised-sized", {big}, Size{1920, 1048}, start},
      {"the place before has that size too: kept", {moved}, Size{900, 600}, moved},
  };
  for (const auto& c : cases) {
    NormalPlace normal;
    // The start has to be set first: it is the place to fall back on when the first report is
    // already the maximised one.
    normal.start(start);
    for (const Rect& r : c.configured)
      normal.configured(r);
    if (c.maximized_at) normal.maximized(*c.maximized_at);
    EXPECT_EQ(normal.normal(), c.normal) << c.what;
  }
}

TEST(WindowBehaviour, FaultsAndChordsCarryTheToolkitsWords) {
  // Both variables are named even when empty, so the message shows which of them was set.
  EXPECT_EQ(no_display_fault(":0", ""),
            "no display could be opened (DISPLAY=:0, WAYLAND_DISPLAY=)");
  EXPECT_EQ(no_display_fault("", "wayland-1"),
            "no display could be opened (DISPLAY=, WAYLAND_DISPLAY=wayland-1)");
  // The key's number passes through unchanged. Of the four modifiers one is false and must arrive
  // as alt, so a mix-up between alt and another would show.
  KeyChord chord = key_chord(0x52, {true, true, false, true});
  EXPECT_EQ(chord.keysym, 0x52u);
  EXPECT_TRUE(chord.ctrl && chord.shift && !chord.alt && chord.super);
}

}  // namespace
}  // namespace sonalto::platform
