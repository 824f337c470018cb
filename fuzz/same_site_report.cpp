// The SameSite report the program's script sends from the page's cookie store: any text gives
// notes (or none) that each name a cookie Qt could announce, bounded in number and length.
#include "platform/qt/same_site_report.h"
#include "fuzz/check.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto notes = platform::qt::read_same_site_report(fuzz::text_of(data, size));
  fuzz::require(notes.size() <= 512, "a report gives at most 512 notes");
  for (const auto& note : notes) {
    fuzz::require(!note.name.empty() && note.name.size() <= 4096, "a name is a cookie's");
    fuzz::require(!note.path.empty() && note.path.front() == '/', "a path starts at the root");
    fuzz::require(!note.domain.empty() && note.domain.size() <= 4097, "a domain is named");
    fuzz::require(note.same_site != platform::SameSite::unset, "a note says a rule");
  }
  return 0;
}
