// The outcome of an asynchronous script, as the page's event reports it: its call's id and what
// it returned or threw.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sonalto::platform::qt {

struct ScriptResult {
  int id = 0;
  // Whether it returned true, or the text of what it threw.
  std::expected<bool, std::string> outcome;
};

// Null when the text is not a result of one of our calls: the page's world can send anything.
std::optional<ScriptResult> read_script_result(std::string_view text);

}  // namespace sonalto::platform::qt
