// The URL parser: any input is refused with a message or read into a URL whose serialisation
// reads back as the same URL; replacing the host never breaks either.
#include "platform/url.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = url::parse(fuzz::text_of(data, size));
  if (!parsed) {
    fuzz::require(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  // Every URL it reads, special or not, reads back from its serialisation as the same URL.
  const std::string serialized = parsed->serialize();
  const auto again = url::parse(serialized);
  fuzz::require(again.has_value(), "a URL's serialisation parses again");
  fuzz::require(*again == *parsed, "a URL's serialisation reads back as the same URL");
  for (std::string_view host : {"www.orchardcloud.com.cn", "music.orchard.com", "[::1]"}) {
    if (const auto moved = url::with_host(*parsed, host)) {
      fuzz::require(!moved->host.empty(), "a replaced host is there");
      const auto moved_again = url::parse(moved->serialize());
      fuzz::require(moved_again && *moved_again == *moved, "a moved URL reads back the same");
    }
  }
  return 0;
}
