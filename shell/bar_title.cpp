#include "shell/bar_title.h"

#include "app/assets.h"
#include "platform/json.h"
#include "shell/service_pages.h"

namespace sonalto::shell {

BarTitle bar_title(std::string_view display_name, std::string_view page_url) {
  if (auto host = outside_page_host(page_url, app::k_asset_scheme)) return {*host, true};
  return {std::string(display_name), false};
}

std::string bar_title_script(const BarTitle& title) {
  // A JSON string is a JavaScript string literal; the writer makes bad UTF-8 into U+FFFD.
  std::string literal = json::write_compact(json::Value(title.text));
  return "window.__sonaltoBarTitle = " + literal +
         "; window.__sonaltoBarOutside = " + (title.outside ? "true" : "false") +
         "; if (window.__sonaltoSetBarTitle) window.__sonaltoSetBarTitle();";
}

}  // namespace sonalto::shell
