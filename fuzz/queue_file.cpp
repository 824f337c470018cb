// The scrobbler's queue file reader: any input is refused with a message or read into listens
// that write out and read back as the same listens.
#include "scrobble/queue_file.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto listens = scrobble::parse_queue(fuzz::text_of(data, size));
  if (!listens) {
    fuzz::require(!listens.error().empty(), "a refusal says why");
    return 0;
  }
  const auto again = scrobble::parse_queue(scrobble::serialize_queue(*listens));
  fuzz::require(again.has_value(), "a written queue reads back");
  fuzz::require(*again == *listens, "a written queue reads back unchanged");
  return 0;
}
