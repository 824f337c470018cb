/*
 * Checks the two pure steps behind the window's shortcuts: view_command_of turns a key chord or a
 * wheel turn into an optional ViewCommand, and next_zoom turns the current zoom factor and a
 * command into the new factor. The tests are tables of plain values and share no state, so a row
 * can be added or moved freely.
 */
#include "shell/view_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonalto::shell {
namespace {

using platform::KeyChord;
using platform::WheelTurn;

struct KeyCase {
  std::string name;
  KeyChord key;
  // Empty when the chord is not a view command.
  std::optional<ViewCommand> command;
};

// The flags are positional, so key('r', true, false, false, true) is Ctrl and Super with R.
KeyChord key(std::uint32_t keysym, bool ctrl = false, bool shift = false, bool alt = false,
             bool super = false) {
  return {keysym, ctrl, shift, alt, super};
}

TEST(ViewKeys, KeysMapToTheCommandsABrowserGivesThem) {
  using enum ViewCommand;
  // Caps lock sends 'R' with shift false, so the shift flag and not the letter's case must pick
  // the cache bypass. For plus, shift makes no difference.
  const KeyCase cases[] = {
      {"F5", key(0xffc2), reload},
      {"Shift+F5", key(0xffc2, false, true), reload_bypassing_cache},
      {"Ctrl+F5", key(0xffc2, true), reload_bypassing_cache},
      {"Alt+F5 belongs to the desktop", key(0xffc2, false, false, true), std::nullopt},
      {"Ctrl+R", key('r', true), reload},
      {"Ctrl+R with caps lock", key('R', true), reload},
      {"Ctrl+Shift+R", key('R', true, true), reload_bypassing_cache},
      {"R alone is typing", key('r'), std::nullopt},
      {"Super+Ctrl+R belongs to the desktop", key('r', true, false, false, true), std::nullopt},
      {"Ctrl+plus", key('+', true, true), zoom_in},
      {"Ctrl+equals, the plus key unshifted", key('=', true), zoom_in},
      {"Ctrl+keypad plus", key(0xffab, true), zoom_in},
      {"Ctrl+minus", key('-', true), zoom_out},
      {"Ctrl+keypad minus", key(0xffad, true), zoom_out},
      {"Ctrl+0", key('0', true), zoom_reset},
      {"Ctrl+keypad 0", key(0xffb0, true), zoom_reset},
      {"plus alone is typing", key('+'), std::nullopt},
      {"Ctrl+Alt+minus", key('-', true, false, true), std::nullopt},
      {"Ctrl+T is the page's", key('t', true), std::nullopt},
      {"Ctrl+Q", key('q', true), quit},
      {"Ctrl+Q with caps lock", key('Q', true), quit},
      {"Ctrl+Shift+Q is the page's", key('Q', true, true), std::nullopt},
      {"Q alone is typing", key('q'), std::nullopt},
      {"Ctrl+W", key('w', true), close_window},
      {"Ctrl+W with caps lock", key('W', true), close_window},
      {"Ctrl+Alt+W belongs to the desktop", key('w', true, false, true), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view_command_of(c.key), c.command) << c.name;
  }
}

TEST(ViewKeys, OnlyCtrlWithTheWheelZooms) {
  EXPECT_EQ(view_command_of(WheelTurn{-1, true}), ViewCommand::zoom_in);
  // Only the sign counts: 0.4 is as good as a whole notch, and zero gives no command.
  EXPECT_EQ(view_command_of(WheelTurn{0.4, true}), ViewCommand::zoom_out);
  EXPECT_EQ(view_command_of(WheelTurn{-1, false}), std::nullopt);
  EXPECT_EQ(view_command_of(WheelTurn{0, true}), std::nullopt);
  EXPECT_EQ(view_command_of(WheelTurn{1, true, false, true}), std::nullopt);
}

TEST(ViewKeys, ZoomMovesAlongTheStepsAndStopsAtTheEnds) {
  using enum ViewCommand;
  struct Case {
    double from;
    ViewCommand command;
    double to;
  };
  // A factor between steps moves to the nearest step in the command's direction: 2.2 goes to 2.5
  // or 2.0. At 3.0 and 0.3 it stays put, and a command unrelated to zoom returns the factor
  // unchanged.
  const Case cases[] = {
      {1.0, zoom_in, 1.1},    {1.1, zoom_in, 1.25},   {1.0, zoom_out, 0.9}, {0.9, zoom_out, 0.8},
      {3.0, zoom_in, 3.0},    {0.3, zoom_out, 0.3},   {2.2, zoom_in, 2.5},  {2.2, zoom_out, 2.0},
      {1.102, zoom_in, 1.25}, {2.5, zoom_reset, 1.0}, {0.5, reload, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(next_zoom(c.from, c.command), c.to) << c.from;
  }
}

}  // namespace
}  // namespace sonalto::shell
