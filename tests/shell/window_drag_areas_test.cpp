#include "shell/window_drag_areas.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

using Kind = platform::PointerAction::Kind;
using platform::ResizeEdge;

TEST(WindowHitTest, BarMovesButtonsAndPageDoNotEdgesResizeBarMenuIsTheWindows) {
  struct Case {
    double x, y;
    bool maximized, double_click;
    bool secondary;
    Kind kind;
    ResizeEdge edge;
  };
  // A 1280 x 800 window: the four buttons take the bar's last 184 pixels.
  const Case cases[] = {
      {400, 14, false, false, false, Kind::move, {}},
      {1095, 14, false, false, false, Kind::move, {}},
      {1097, 14, false, false, false, Kind::page, {}},  // refresh button
      {1260, 14, false, false, false, Kind::page, {}},  // close button
      {400, 14, false, true, false, Kind::toggle_maximize, {}},
      {400, 28, false, false, false, Kind::page, {}},  // just below the bar
      {400, 14, false, false, true, Kind::window_menu, {}},
      {1260, 14, false, false, true, Kind::window_menu, {}},  // over a button too
      {400, 2, true, false, true, Kind::window_menu, {}},
      {2, 14, false, false, true, Kind::window_menu, {}},  // on an edge within the bar
      {400, 28, false, false, true, Kind::page, {}},       // the page's own menu below it
      {2, 400, false, false, true, Kind::page, {}},
      {2, 400, false, false, false, Kind::resize, ResizeEdge::west},
      {1278, 400, false, false, false, Kind::resize, ResizeEdge::east},
      {400, 798, false, false, false, Kind::resize, ResizeEdge::south},
      {400, 2, false, false, false, Kind::resize, ResizeEdge::north},
      {1, 1, false, false, false, Kind::resize, ResizeEdge::north_west},
      {1279, 799, false, false, false, Kind::resize, ResizeEdge::south_east},
      {2, 400, true, false, false, Kind::page, {}},  // a maximised window has no edges
      {400, 2, true, false, false, Kind::move, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " secondary " << c.secondary);
    auto action =
        pointer_action_for({c.x, c.y, 1280, 800, c.secondary, c.double_click, c.maximized});
    EXPECT_EQ(action.kind, c.kind);
    if (c.kind == Kind::resize) {
      EXPECT_EQ(action.edge, c.edge);
    }
  }
}

}  // namespace
}  // namespace sonalto::shell
