// The JSON reader: any input is refused with a message or read into a value that writes out and
// reads back unchanged; a text the strict reader takes is UTF-8, and the lenient one takes it too.
#include "platform/json.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  json::ParseOptions strict;
  strict.max_depth = 64;
  const auto parsed = json::parse(text, strict);

  json::ParseOptions later_wins = strict;
  later_wins.on_duplicate = [](const json::DuplicateKey&) { return std::optional<std::string>(); };
  const auto lenient = json::parse(text, later_wins);

  if (!parsed) {
    fuzz::require(!parsed.error().empty(), "a refusal says why");
    if (!lenient) return 0;
  } else {
    fuzz::require(json::is_valid_utf8(text), "accepted text is UTF-8");
    fuzz::require(lenient.has_value(), "what the strict reader takes, the lenient one takes");
  }
  const json::Value& value = parsed ? *parsed : *lenient;
  const std::string compact = json::write_compact(value);
  for (const std::string& written : {compact, json::write_pretty(value)}) {
    const auto again = json::parse(written, strict);
    fuzz::require(again.has_value(), "written JSON reads back");
    fuzz::require(json::write_compact(*again) == compact, "written JSON reads back unchanged");
  }
  return 0;
}
