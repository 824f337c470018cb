/*
 * Parses the JSON text of a script's report into a call id and either a bool or an error text.
 */
#include "platform/qt/script_result.h"

#include <limits>

#include "platform/json.h"

namespace sonalto::platform::qt {

std::optional<ScriptResult> read_script_result(std::string_view text) {
  auto outcome = json::parse(text);
  if (!outcome || !outcome->is_object()) return std::nullopt;
  const json::Value* id_value = json::find(*outcome, "id");
  auto id = id_value ? json::as_integer(*id_value) : std::nullopt;
  // Checked before the cast to int: an id of 2147483648 gives null, not a wrapped number that
  // could match another call.
  if (!id || *id < 0 || *id > std::numeric_limits<int>::max()) return std::nullopt;
  ScriptResult result{static_cast<int>(*id), false};
  // An error member decides the outcome even beside a value, and one that is not text still counts
  // as a failure.
  if (const json::Value* error = json::find(*outcome, "error")) {
    const std::string* message = json::as_string(*error);
    result.outcome = std::unexpected(message ? *message : std::string("the script failed"));
    return result;
  }
  const json::Value* value = json::find(*outcome, "value");
  result.outcome = value && json::as_bool(*value).value_or(false);
  return result;
}

}  // namespace sonalto::platform::qt
