/*
 * The tests cover two halves of remembering a window's place: fitting a stored place into the work
 * areas of the monitors present now, and turning it into JSON and back. Fitting picks the area
 * with the largest overlap, then shrinks and moves the window until it lies inside. Reading is
 * strict: text that is not a usable place gives nullopt, not a partly filled value.
 */
#include "platform/window_place.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonalto::platform {
namespace {

// Builds a place that has a position. The unpositioned cases write the struct out instead, with
// false as the second value.
WindowPlace at(int x, int y, int width, int height, bool maximized = false) {
  return {{x, y, width, height}, true, maximized};
}

TEST(WindowPlace, APlaceIsPutBackInsideTheWorkAreaItOverlapsMost) {
  // Two monitors side by side, each with a panel: the primary on the left.
  const std::vector<Rect> two = {{0, 32, 1920, 1048}, {1920, 0, 1280, 1024}};
  const std::vector<Rect> one = {{0, 32, 1920, 1048}};
  struct Case {
    const char* what;
    WindowPlace stored;
    std::vector<Rect> areas;
    WindowPlace fitted;
  };
  // Worked examples: a window 900 wide at x 2000 moves to 1020 on the single monitor, as 1920 -
  // 900 = 1020. One at x 1800 has 120 columns on the left monitor and 780 on the right, so it
  // moves to 1920, where the right one starts.
  const Case cases[] = {
      {"inside: kept", at(100, 80, 900, 600), two, at(100, 80, 900, 600)},
      {"on the second monitor: kept", at(2000, 100, 900, 600), two, at(2000, 100, 900, 600)},
      {"under the panel: moved below it", at(100, 0, 900, 600), one, at(100, 32, 900, 600)},
      {"its monitor went away: onto the primary", at(2000, 100, 900, 600), one,
       at(1020, 100, 900, 600)},
      {"far off every monitor", at(-5000, -5000, 900, 600), two, at(0, 32, 900, 600)},
      {"mostly on the second: there", at(1800, 100, 900, 600), two, at(1920, 100, 900, 600)},
      {"larger than the area: made to fit", at(0, 0, 2500, 1400), one, at(0, 32, 1920, 1048)},
      {"maximised stays so", at(2000, 100, 900, 600, true), one, at(1020, 100, 900, 600, true)},
      {"no monitors known: unchanged", at(-5000, 0, 900, 600), {}, at(-5000, 0, 900, 600)},
      {"unpositioned (Wayland): only the size",
       {{0, 0, 2500, 600}, false, false},
       one,
       {{0, 0, 1920, 600}, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fit_place(c.stored, c.areas), c.fitted);
  }
}

TEST(WindowPlace, TheFileReadsBackWhatWasWrittenAndNothingElse) {
  // A negative x must survive the round trip, since a monitor can lie left of the primary.
  for (const auto& place : {at(100, 80, 900, 600), at(-1280, 0, 1024, 700, true),
                            WindowPlace{{0, 0, 900, 600}, false, true}}) {
    EXPECT_EQ(parse_window_place(window_place_json(place)), place) << window_place_json(place);
  }
  EXPECT_EQ(window_place_json(at(100, 80, 900, 600)),
            "{\n  \"x\": 100,\n  \"y\": 80,\n  \"width\": 900,\n  \"height\": 600,\n"
            "  \"maximized\": false\n}");
  // Among the refused texts are a size of zero or too small, a fraction, a number beyond 32 bits,
  // a repeated key and a nested object. Width and height are both required.
  const char* unusable[] = {
      "",
      "[]",
      "{\"x\": 1, \"y\": 2}",
      "{\"width\": 900}",
      "{\"width\": 900, \"height\": 0}",
      "{\"width\": 10, \"height\": 10}",
      "{\"width\": 900.5, \"height\": 600}",
      "{\"width\": 99999999999, \"height\": 600}",
      "{\"width\": 900, \"height\": 600, \"width\": 800}",
      "{\"width\": 900, \"height\": 600, \"size\": {}}",
  };
  for (const char* text : unusable) {
    EXPECT_EQ(parse_window_place(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace sonalto::platform
