// The name a download is saved under, from the name the server or page proposed (first line) and
// the URL (the rest): always a plain, visible UTF-8 name that fits with a number and the engine's
// partial-file suffix.
#include "fuzz/check.h"
#include "platform/json.h"
#include "shell/downloads.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [proposed, url] = fuzz::split_line(fuzz::text_of(data, size));
  const std::string name = shell::download_file_name(proposed, url);
  fuzz::require(!name.empty(), "a name is never empty");
  fuzz::require(json::is_valid_utf8(name), "a name is UTF-8");
  fuzz::require(name.find('/') == std::string::npos, "a name holds no folder");
  fuzz::require(name.front() != '.' && name.front() != ' ', "a name is not hidden");
  fuzz::require(name.back() != '.' && name.back() != ' ', "a name does not end in a dot or space");
  for (unsigned char c : name)
    fuzz::require(c >= 0x20 && c != 0x7f, "a name has no controls");
  for (std::string_view hidden : {"\u202E", "\u2066", "\u200B", "\uFEFF", "\u00AD", "\u0085"}) {
    fuzz::require(name.find(hidden) == std::string::npos, "a name has no format characters");
  }
  fuzz::require(shell::numbered_name(name, shell::k_max_name_suffix).size() + 11 <= 255,
                "a numbered copy and its partial file fit the file system");
  return 0;
}
