/*
 * Runs pointer_action_for over positions in a 1280 x 800 window and compares the action it
 * returns, with rows just either side of the borders between edges, bar, buttons and page so that
 * a shifted border fails a row.
 */
#include "shell/window_drag_areas.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

using Kind = platform::PointerAction::Kind;
using platform::ResizeEdge;

TEST(WindowHitTest, BarMovesButtonsAndPageDoNotEdgesResize) {
  struct Case {
    double x, y;
    bool maximized, double_click;
    // Scales the bar and its buttons but not the window: at zoom 2 the buttons take 368 pixels and
    // start at x = 912, between the rows at 910 and 914.
    double zoom;
    Kind kind;
    ResizeEdge edge;
  };
  // A 1280 x 800 window: the four buttons take the bar's last 184 pixels.
  const Case cases[] = {
      {400, 14, false, false, 1, Kind::move, {}},
      {1095, 14, false, false, 1, Kind::move, {}},
      {1097, 14, false, false, 1, Kind::page, {}},  // refresh button
      {1260, 14, false, false, 1, Kind::page, {}},  // close button
      {400, 14, false, true, 1, Kind::toggle_maximize, {}},
      {400, 28, false, false, 1, Kind::page, {}},  // just below the bar
      {400, 40, false, false, 1.5, Kind::move, {}},
      {910, 20, false, false, 2, Kind::move, {}},
      {914, 20, false, false, 2, Kind::page, {}},  // buttons grow with the zoom
      {2, 400, false, false, 1, Kind::resize, ResizeEdge::west},
      {1278, 400, false, false, 1, Kind::resize, ResizeEdge::east},
      {400, 798, false, false, 1, Kind::resize, ResizeEdge::south},
      {400, 2, false, false, 1, Kind::resize, ResizeEdge::north},
      {1, 1, false, false, 1, Kind::resize, ResizeEdge::north_west},
      {1279, 799, false, false, 1, Kind::resize, ResizeEdge::south_east},
      {2, 400, true, false, 1, Kind::page, {}},  // a maximised window has no edges
      {400, 2, true, false, 1, Kind::move, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " zoom " << c.zoom);
    // The two flags go in as double click, then maximised, the reverse of their order in Case;
    // both are bool, so a swap would compile.
    auto action = pointer_action_for({c.x, c.y, 1280, 800, c.zoom, c.double_click, c.maximized});
    EXPECT_EQ(action.kind, c.kind);
    // Other kinds leave the edge value-initialised in the table, so it is not compared for them.
    if (c.kind == Kind::resize) {
      EXPECT_EQ(action.edge, c.edge);
    }
  }
}

}  // namespace
}  // namespace sonalto::shell
