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

// A person pressing the bar's buttons never comes this close; anything faster is dropped.
inline constexpr std::chrono::milliseconds k_command_spacing{200};

// Lets through one command per k_command_spacing, on the loop's monotonic clock.
class CommandPace {
 public:
  using Clock = std::chrono::steady_clock;
  bool admit(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace sonalto::shell
