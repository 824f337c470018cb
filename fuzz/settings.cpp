// The settings reader: any input is refused with a message or read into settings that write out
// and read back as the same settings.
#include "app/settings.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = app::parse_settings(fuzz::text_of(data, size));
  if (!settings) {
    fuzz::require(!settings.error().empty(), "a refusal says why");
    return 0;
  }
  const double opacity = app::clamp_opacity(settings->opacity);
  fuzz::require(opacity >= 0.35 && opacity <= 1.0, "the opacity is repaired into its range");
  const std::string written = app::serialize_settings(*settings);
  const auto again = app::parse_settings(written);
  fuzz::require(again.has_value(), "written settings read back");
  fuzz::require(*again == *settings, "written settings read back unchanged");
  fuzz::require(app::serialize_settings(*again) == written, "writing is stable");
  return 0;
}
