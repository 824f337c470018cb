/*
 * Checks that a desktop font setting is cut down to its family name and that the family reaches
 * the page as a quoted script string.
 */
#include "shell/interface_font.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

TEST(InterfaceFont, TheFamilyIsTheNameWithoutSizeAndStyle) {
  // Style words and a trailing size go, with or without "px" or a comma; a setting made of nothing
  // else leaves an empty family.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Cantarell 11", "Cantarell"},
      {"Noto Sans 10", "Noto Sans"},
      {"Adwaita Sans 11", "Adwaita Sans"},
      {"DejaVu Sans Bold Italic 9.5", "DejaVu Sans"},
      {"Ubuntu Semi-Condensed 12px", "Ubuntu"},
      {"Source Han Sans", "Source Han Sans"},
      {"Fira Sans, 10", "Fira Sans"},
      {"Sans 10", "Sans"},
      {"11", ""},
      {"Bold 11", ""},
      {"", ""},
  };
  for (const auto& [setting, family] : cases) {
    EXPECT_EQ(font_family_of(setting), family) << setting;
  }
}

TEST(InterfaceFont, TheScriptCarriesTheFamilyAsAStringLiteral) {
  EXPECT_EQ(interface_font_script("Cantarell"), "window.__sonaltoInterfaceFont = \"Cantarell\";");
  EXPECT_EQ(interface_font_script("A\"B</script>"),
            "window.__sonaltoInterfaceFont = \"A\\\"B</script>\";");
  EXPECT_EQ(interface_font_script(""), "window.__sonaltoInterfaceFont = \"\";");
}

}  // namespace
}  // namespace sonalto::shell
