/*
 * Folds and compares ASCII names byte by byte, leaving bytes that are not ASCII letters unchanged.
 */
#include "platform/text.h"

#include <algorithm>

namespace sonalto::text {

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_upper);
  return out;
}

// The result views the caller's bytes; a text of dots alone gives an empty view.
std::string_view without_leading_dots(std::string_view text) {
  const std::size_t first = text.find_first_not_of('.');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string comparable_host(std::string_view text) {
  return to_ascii_lower(without_leading_dots(text));
}

bool host_at_or_below(std::string_view host, std::string_view domain) {
  // The size test keeps the index from wrapping; for "a.example.com" it is 13 - 11 - 1 = 1, the
  // dot.
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace sonalto::text
