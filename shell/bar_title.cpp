#include "shell/bar_title.h"

#include "platform/json.h"
#include "shell/service_pages.h"

namespace sonalto::shell {

std::string bar_title(const BarTitleInputs& inputs) {
  if (auto host = outside_page_host(inputs.page_url)) return *host;
  if (!inputs.now_playing.empty()) return std::string(inputs.now_playing);
  return std::string(inputs.display_name);
}

std::string bar_title_script(std::string_view title) {
  // A JSON string is a JavaScript string literal; the writer makes bad UTF-8 into U+FFFD.
  std::string literal = json::write_compact(json::Value(std::string(title)));
  return "window.__sonaltoBarTitle = " + literal +
         "; if (window.__sonaltoSetBarTitle) "
         "window.__sonaltoSetBarTitle(window.__sonaltoBarTitle);";
}

}  // namespace sonalto::shell
