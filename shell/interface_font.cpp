#include "shell/interface_font.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/json.h"

namespace sonalto::shell {
namespace {

// Pango's style, weight and stretch words, as they end a font's name.
constexpr std::array<std::string_view, 24> k_style_words = {
    "Normal",      "Roman",       "Oblique",   "Italic",     "Small-Caps",     "Thin",
    "Ultra-Light", "Extra-Light", "Light",     "Semi-Light", "Book",           "Regular",
    "Medium",      "Semi-Bold",   "Demi-Bold", "Bold",       "Ultra-Bold",     "Extra-Bold",
    "Heavy",       "Ultra-Heavy", "Condensed", "Expanded",   "Semi-Condensed", "Semi-Expanded",
};

bool is_size(std::string_view word) {
  if (word.ends_with("px")) word.remove_suffix(2);
  return !word.empty() &&
         std::ranges::all_of(word, [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

bool is_style(std::string_view word) {
  return std::ranges::find(k_style_words, word) != k_style_words.end();
}

}  // namespace

std::string font_family_of(std::string_view setting) {
  std::string_view name = setting;
  while (true) {
    while (!name.empty() && (name.back() == ' ' || name.back() == ','))
      name.remove_suffix(1);
    auto space = name.find_last_of(' ');
    if (space == std::string_view::npos) break;
    auto word = name.substr(space + 1);
    if (!is_size(word) && !is_style(word)) break;
    name = name.substr(0, space);
  }
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  // A name that is only a size or a style says no family.
  if (is_size(name) || is_style(name)) return {};
  return std::string(name);
}

std::string interface_font_script(std::string_view family) {
  // A JSON string is a JavaScript string literal; the font script quotes it for CSS itself.
  return "window.__sonaltoInterfaceFont = " +
         json::write_compact(json::Value(std::string(family))) + ";";
}

}  // namespace sonalto::shell
