// Keeping the machine awake while music plays: which request to the session's inhibitor comes
// next while replies are still on their way, whatever bus carries them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonalto::platform {

// One suspend inhibition at a time. The caller says what it wants and reports replies; each
// call returns what to send now. A refused request is not repeated until the want goes off
// and on again.
class InhibitTracker {
 public:
  enum class Send { nothing, inhibit, uninhibit };

  Send want(bool on);
  // The inhibit request came back with a token, or none when it was refused.
  Send inhibited(std::optional<std::string> token);
  // The token to release with the uninhibit just asked for.
  const std::string& released() const { return released_; }
  bool holding() const { return token_.has_value(); }

 private:
  Send next();

  bool wanted_ = false;
  bool pending_ = false;
  bool refused_ = false;
  std::optional<std::string> token_;
  std::string released_;
};

// The one line said when neither the session manager nor the desktop portal keeps the machine
// awake, from the last D-Bus error: what it means for the user, not the bus's words, but for a
// refusal the desktop explained.
std::string no_inhibition_line(std::string_view error);

}  // namespace sonalto::platform
