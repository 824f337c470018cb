#include "shell/links.h"

#include <array>

#include "platform/url.h"

namespace sonalto::shell {

bool is_openable_scheme(std::string_view scheme) {
  constexpr std::array<std::string_view, 4> k_schemes = {"http", "https", "mailto", "tel"};
  for (auto each : k_schemes) {
    if (scheme == each) return true;
  }
  return false;
}

bool opens_in_default_handler(const platform::LinkActivation& link) {
  if (link.button != 1 || link.alt || link.meta) return false;
  if (!link.new_window && !link.ctrl && !link.shift) return false;
  auto parsed = url::parse(link.url);
  return parsed && is_openable_scheme(parsed->scheme);
}

}  // namespace sonalto::shell
