// The desktop's interface font for our own pages and the page's unstyled text, so that both
// engines draw the face the rest of the desktop uses.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::shell {

// The family of a font as desktop settings name one ("Cantarell Bold 11" is "Cantarell"): the
// name without its size and its style words.
std::string font_family_of(std::string_view setting);

// The script, run before the font rules, that hands them the family (none: the engine's own
// idea of the desktop's face).
std::string interface_font_script(std::string_view family);

}  // namespace sonalto::shell
