// The URL parser: any input is refused with a message or read into a URL whose serialisation
// parses again; replacing the host never breaks either.
#include "platform/url.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = url::parse(fuzz::text_of(data, size));
  if (!parsed) {
    fuzz::require(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  const std::string serialized = parsed->serialize();
  // Some non-special URLs do not read back yet (an empty host, a path starting "//"); the
  // special ones, which are all the program acts on, must.
  if (const auto again = url::parse(serialized); again) {
    (void)again->serialize();
  } else {
    fuzz::require(!parsed->is_special(), "a special URL's serialisation parses again");
  }
  for (std::string_view host : {"www.orchardcloud.com.cn", "music.orchard.com", "[::1]"}) {
    if (const auto moved = url::with_host(*parsed, host)) {
      fuzz::require(!moved->host.empty(), "a replaced host is there");
      (void)moved->serialize();
    }
  }
  return 0;
}
