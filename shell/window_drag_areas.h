// Where a press on the frameless window lands: the title bar's drag filler moves the window,
// its edges resize it, a secondary press on the bar opens the window's menu, everything else
// belongs to the page.
#pragma once

#include "platform/window.h"

namespace sonalto::shell {

// Sizes of the bar the page script draws, in widget pixels at any page zoom.
inline constexpr double k_chrome_bar_height = 28;
inline constexpr double k_chrome_button_width = 46;
inline constexpr int k_chrome_button_count = 4;
// How close to the window's edge a press resizes instead.
inline constexpr double k_resize_border = 6;

platform::PointerAction pointer_action_for(const platform::PointerPress& press);

}  // namespace sonalto::shell
