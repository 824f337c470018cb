// The cookie file reader: any input is refused or read into cookies that write out and read back
// as the same cookies; the restore's preparation takes whatever was read.
#include "fuzz/check.h"
#include "shell/cookies/cookie_store.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto cookies = cookies::parse_cookie_file(fuzz::text_of(data, size));
  if (!cookies) return 0;
  fuzz::require(!cookies->empty(), "a cookie file holds cookies");
  const std::string written = cookies::serialize_cookie_file(*cookies);
  const auto again = cookies::parse_cookie_file(written);
  fuzz::require(again.has_value(), "a written cookie file reads back");
  fuzz::require(*again == *cookies, "a written cookie file reads back unchanged");
  const auto prepared = cookies::prepare_for_restore(*cookies, 1'800'000'000);
  fuzz::require(prepared.size() == cookies->size(), "the restore keeps every cookie");
  (void)cookies::has_auth_cookie(prepared);
  (void)cookies::cookie_fingerprint(prepared);
  return 0;
}
