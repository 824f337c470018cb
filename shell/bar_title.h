// What the title bar drawn into the page says.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell {

struct BarTitleInputs {
  std::string_view display_name;
  // What plays ("Title – Artist"), empty while nothing does.
  std::string_view now_playing;
  // The main frame's page.
  std::string_view page_url;
};

// An outside page's host, so the user sees whose page this is; else what plays; else the
// program's name.
std::string bar_title(const BarTitleInputs& inputs);

// The script that hands the title to the bar's script, in the program's world.
std::string bar_title_script(std::string_view title);

}  // namespace sonalto::shell
