#include "tray/opener.h"

#include <array>

#include "platform/url.h"

namespace sonalto::tray {

bool opens_in_default_handler(const platform::LinkActivation& link) {
  if (link.button != 1 || link.alt || link.meta) return false;
  if (!link.new_window && !link.ctrl && !link.shift) return false;
  auto parsed = url::parse(link.url);
  if (!parsed) return false;
  constexpr std::array<std::string_view, 4> k_schemes = {"http", "https", "mailto", "tel"};
  for (auto scheme : k_schemes) {
    if (parsed->scheme == scheme) return true;
  }
  return false;
}

bool on_link_activation(const App& app, const platform::LinkActivation& link) {
  if (!opens_in_default_handler(link)) return false;
  // The page has let go of the link either way; a desktop without a handler just drops it.
  (void)app.platform().open_uri(link.url);
  return true;
}

}  // namespace sonalto::tray
