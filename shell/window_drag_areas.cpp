#include "shell/window_drag_areas.h"

namespace sonalto::shell {

using platform::PointerAction;
using platform::ResizeEdge;

platform::PointerAction pointer_action_for(const platform::PointerPress& press) {
  // The bar keeps its size under the page's zoom (its script undoes the zoom).
  bool in_bar = press.y < k_chrome_bar_height;
  // A title bar's menu is the window's, never the page's, over its buttons too.
  if (press.secondary)
    return {in_bar ? PointerAction::Kind::window_menu : PointerAction::Kind::page};
  if (!press.maximized) {
    bool west = press.x < k_resize_border;
    bool east = press.x >= press.width - k_resize_border;
    bool north = press.y < k_resize_border;
    bool south = press.y >= press.height - k_resize_border;
    if (north || south || west || east) {
      ResizeEdge edge = north   ? (west   ? ResizeEdge::north_west
                                   : east ? ResizeEdge::north_east
                                          : ResizeEdge::north)
                        : south ? (west   ? ResizeEdge::south_west
                                   : east ? ResizeEdge::south_east
                                          : ResizeEdge::south)
                        : west  ? ResizeEdge::west
                                : ResizeEdge::east;
      return {PointerAction::Kind::resize, edge};
    }
  }
  double controls_left = press.width - k_chrome_button_width * k_chrome_button_count;
  if (in_bar && press.x < controls_left) {
    return {press.double_click ? PointerAction::Kind::toggle_maximize : PointerAction::Kind::move};
  }
  return {};
}

}  // namespace sonalto::shell
