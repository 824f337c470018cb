// The release manifest reader: any body is refused with a one-line message or read into a
// manifest that the update decision takes.
#include "updater/manifest.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = updater::parse_manifest(fuzz::text_of(data, size));
  if (!manifest) {
    fuzz::require(!manifest.error().empty(), "a refusal says why");
    fuzz::require(manifest.error().find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  const std::vector<std::string> keys = updater::platform_keys("linux", "x86_64");
  const auto current = updater::parse_version("2.0.6");
  fuzz::require(current.has_value(), "the running version parses");
  const auto decided = updater::decide(*manifest, *current, keys);
  if (decided && *decided) {
    fuzz::require(updater::parse_version((*decided)->version).has_value(),
                  "an offered release has a version");
  }
  return 0;
}
