/*
 * Turns key chords and wheel turns into view commands, and a zoom command into the next zoom
 * factor. Nothing here keeps state or acts on the window: the caller passes the current factor in
 * and applies what comes back. Input that is not claimed gives no command.
 */
#include "shell/view_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ranges>

namespace sonalto::shell {
namespace {

// X keysyms, as the platform reports keys.
constexpr std::uint32_t k_f5 = 0xffc2;
// Shift or Caps Lock changes the keysym of a letter, so both cases are listed; whether Shift was
// held is read from the chord.
constexpr std::uint32_t k_r = 0x72, k_r_upper = 0x52;
constexpr std::uint32_t k_plus = 0x2b, k_equal = 0x3d, k_keypad_add = 0xffab;
constexpr std::uint32_t k_minus = 0x2d, k_keypad_subtract = 0xffad;
constexpr std::uint32_t k_zero = 0x30, k_keypad_zero = 0xffb0;
constexpr std::uint32_t k_q = 0x71, k_q_upper = 0x51;
constexpr std::uint32_t k_w = 0x77, k_w_upper = 0x57;

// Must stay in ascending order: next_zoom takes the first match from either end.
constexpr std::array<double, 13> k_zoom_steps = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Keeps a factor that is a hair off its step from counting as between steps: 1.0999 zooms in to
// 1.25, not to 1.1.
constexpr double k_same = 0.005;

}  // namespace

std::optional<ViewCommand> view_command_of(const platform::KeyChord& key) {
  if (key.alt || key.super) return std::nullopt;
  if (key.keysym == k_f5) {
    return key.shift || key.ctrl ? ViewCommand::reload_bypassing_cache : ViewCommand::reload;
  }
  if (!key.ctrl) return std::nullopt;
  switch (key.keysym) {
    case k_r:
    case k_r_upper:
      return key.shift ? ViewCommand::reload_bypassing_cache : ViewCommand::reload;
    case k_plus:
    case k_equal:
    case k_keypad_add:
      return ViewCommand::zoom_in;
    case k_minus:
    case k_keypad_subtract:
      return ViewCommand::zoom_out;
    case k_zero:
    case k_keypad_zero:
      return key.shift ? std::nullopt : std::optional(ViewCommand::zoom_reset);
    case k_q:
    case k_q_upper:
      return key.shift ? std::nullopt : std::optional(ViewCommand::quit);
    case k_w:
    case k_w_upper:
      return key.shift ? std::nullopt : std::optional(ViewCommand::close_window);
    default:
      return std::nullopt;
  }
}

std::optional<ViewCommand> view_command_of(const platform::WheelTurn& turn) {
  if (!turn.ctrl || turn.alt || turn.dy == 0) return std::nullopt;
  return turn.dy < 0 ? ViewCommand::zoom_in : ViewCommand::zoom_out;
}

double next_zoom(double current, ViewCommand command) {
  switch (command) {
    case ViewCommand::zoom_in: {
      // From 1.2 this finds 1.25; from 3.0 or above nothing is larger and the last step is the
      // result.
      auto step =
          std::ranges::find_if(k_zoom_steps, [&](double s) { return s > current + k_same; });
      return step == k_zoom_steps.end() ? k_zoom_steps.back() : *step;
    }
    case ViewCommand::zoom_out: {
      // Searched from the largest step down, so 1.2 gives 1.1, the nearest below; 0.3 stays 0.3.
      auto below = std::ranges::find_if(k_zoom_steps | std::views::reverse,
                                        [&](double s) { return s < current - k_same; });
      return below == (k_zoom_steps | std::views::reverse).end() ? k_zoom_steps.front() : *below;
    }
    case ViewCommand::zoom_reset:
      return 1.0;
    case ViewCommand::reload:
    case ViewCommand::reload_bypassing_cache:
    case ViewCommand::quit:
    case ViewCommand::close_window:
      return current;
  }
  return current;
}

}  // namespace sonalto::shell
