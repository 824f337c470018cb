// What the title bar drawn into the page says.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell {

// What the program tells the bar when a page loads. While the track is the bar's to show, the
// bar's own script takes it from the page's media reports: a script the program runs in the
// page after the user's click takes the page's leave to start sound later (WebKitGTK), so
// nothing is run there as tracks change.
struct BarTitle {
  // An outside page's host, so the user sees whose page this is; else the program's name.
  std::string text;
  // The text stands whatever plays.
  bool outside = false;
};

BarTitle bar_title(std::string_view display_name, std::string_view page_url);

// The script that hands the title to the bar's script, in the program's world.
std::string bar_title_script(const BarTitle& title);

}  // namespace sonalto::shell
