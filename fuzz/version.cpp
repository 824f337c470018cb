// Version order: two versions, one per line. Each is refused with a message or read into a
// version that prints and reads back; the order is total, antisymmetric and agrees with ==.
#include "updater/version.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, second] = fuzz::split_line(fuzz::text_of(data, size));
  const auto a = updater::parse_version(first);
  const auto b = updater::parse_version(second);
  for (const auto* v : {&a, &b}) {
    if (!*v) {
      fuzz::require(!(*v).error().empty(), "a refusal says why");
      continue;
    }
    const auto again = updater::parse_version(updater::to_string(**v));
    fuzz::require(again.has_value() && *again == **v, "a printed version reads back");
    fuzz::require((**v <=> **v) == 0, "a version equals itself");
  }
  if (!a || !b) return 0;
  const auto ab = *a <=> *b;
  const auto ba = *b <=> *a;
  fuzz::require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
  fuzz::require((ab == 0) == (*a == *b), "the order agrees with ==");
  return 0;
}
