// The title bar's commands: what the user pressed on the bar drawn into the page, as our script
// posts it on the private channel, and how often the program carries one out.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace sonalto::shell {

enum class ChromeCommand { minimize, maximize, close, refresh };

// The command a message names; only the four exact names count.
std::optional<ChromeCommand> chrome_command_named(std::string_view name);

// A person pressing the bar's buttons keeps well within this: a few presses at once (the engine
// may hand over presses it held back together), then one per k_command_spacing.
inline constexpr int k_command_burst = 4;
inline constexpr std::chrono::milliseconds k_command_spacing{250};

// Lets commands through at that pace, on the loop's monotonic clock; the rest are dropped.
class CommandPace {
 public:
  using Clock = std::chrono::steady_clock;
  bool admit(Clock::time_point now);

 private:
  double tokens_ = k_command_burst;
  std::optional<Clock::time_point> last_;
};

}  // namespace sonalto::shell
