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

std::optional<std::string> default_handler_target(const platform::LinkActivation& link) {
  if (link.button != 1 || link.alt || link.meta) return std::nullopt;
  if (!link.new_window && !link.ctrl && !link.shift) return std::nullopt;
  auto parsed = url::parse(link.url);
  if (!parsed || !is_openable_scheme(parsed->scheme)) return std::nullopt;
  return parsed->serialize();
}

}  // namespace sonalto::shell
