#include "updater/excerpt.h"

#include "platform/json.h"

namespace sonalto::updater {

namespace {
constexpr std::size_t kExcerptBytes = 64;
}  // namespace

std::string quoted_excerpt(std::string_view text) {
  std::string cut(text);
  if (cut.size() > kExcerptBytes) {
    // A UTF-8 character has at most three continuation bytes.
    std::size_t end = kExcerptBytes;
    while (end > kExcerptBytes - 3 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
      --end;
    cut.resize(end);
    cut += "…";
  }
  // Names from archives and peers need not be UTF-8; keep the message valid text.
  if (!json::is_valid_utf8(cut)) {
    for (char& c : cut) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  return json::write_compact(json::Value(cut));
}

std::string escaped_excerpt(std::string_view text) {
  const std::string quoted = quoted_excerpt(text);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace sonalto::updater
