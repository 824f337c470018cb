#include "updater/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace sonalto::updater {
namespace {

TEST(UpdaterExcerpt, EscapesAndCutsAtCharacterBoundary) {
  const std::string x63(63, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"2.0.7", R"("2.0.7")"},
      {"a\"b\\c\nd\te\x01", R"("a\"b\\c\nd\te\u0001")"},
      {std::string(64, 'x'), "\"" + std::string(64, 'x') + "\""},
      {std::string(65, 'x'), "\"" + std::string(64, 'x') + "…\""},
      // "é" is two bytes; its second would be the 65th.
      {x63 + "é" + "tail", "\"" + x63 + "…\""},
      // Four bytes from the 62nd to the 65th.
      {std::string(61, 'x') + "😀tail", "\"" + std::string(61, 'x') + "…\""},
      {x63 + "x😀", "\"" + x63 + "x…\""},
      {"caf\xC3", R"("caf?")"},
      {"\xFF\xFE name", R"("?? name")"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(quoted_excerpt(text), expected);
    EXPECT_EQ(escaped_excerpt(text), expected.substr(1, expected.size() - 2));
  }
}

}  // namespace
}  // namespace sonalto::updater
