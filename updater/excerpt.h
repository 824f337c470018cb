// Input text quoted into error messages: escaped and cut short, so an error stays one short line
// whatever a peer sent.
#pragma once

#include <string>
#include <string_view>

namespace sonalto::updater {

// The first 64 bytes (cut at a character boundary, then "…") as a JSON string literal.
std::string quoted_excerpt(std::string_view text);
// The same without the enclosing double quotes.
std::string escaped_excerpt(std::string_view text);

}  // namespace sonalto::updater
