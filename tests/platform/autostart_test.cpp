/*
 * Checks the text that starts the program at login: quoting one path, choosing the whole command,
 * then writing and deleting the desktop entry that carries it. The first two tests compare strings
 * alone, while the last works in a temporary config folder and reads the file back.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace sonalto::autostart {
namespace {

TEST(Autostart, QuotesTheExecutableForTheExecKey) {
  // Desktop entries undo escapes twice, first for the string value and then for the quoted
  // argument. A quote therefore gets two backslashes, and one backslash in the path becomes four.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr/bin/sonalto", R"("/usr/bin/sonalto")"},
      {"/opt/My Apps/sonalto", R"("/opt/My Apps/sonalto")"},
      {"/tmp/a\"b", R"("/tmp/a\\"b")"},
      {"/tmp/$HOME`x`", R"("/tmp/\\$HOME\\`x\\`")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
  };
  for (const auto& [path, quoted] : cases)
    EXPECT_EQ(quote_exec_argument(path), quoted) << path;
}

TEST(Autostart, StartsTheProgramMinimisedByNameOnTheDefaultPathElseByItsPath) {
  // The folder must match exactly: /usr/bin/extra lies below a default folder, yet it keeps its
  // full path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr/bin/sonalto", R"("sonalto" --start-minimised)"},
      {"/usr/local/bin/sonalto", R"("sonalto" --start-minimised)"},
      {"/bin/sonalto", R"("sonalto" --start-minimised)"},
      {"/home/ann/.local/bin/sonalto", R"("/home/ann/.local/bin/sonalto" --start-minimised)"},
      {"/usr/bin/extra/sonalto", R"("/usr/bin/extra/sonalto" --start-minimised)"},
      {"/opt/My Apps/sonalto", R"("/opt/My Apps/sonalto" --start-minimised)"},
  };
  for (const auto& [path, exec] : cases)
    EXPECT_EQ(exec_value(path), exec) << path;
}

TEST(Autostart, WritesAnEntryThatStartsTheProgramMinimisedAndRemovesIt) {
  testing::TempDir config;
  ASSERT_TRUE(set_enabled(config.path(), "app.sonalto.Sonalto", true, "Sonalto", "/opt/s/sonalto"));
  auto path = config.path() / "autostart" / "app.sonalto.Sonalto.desktop";
  auto text = files::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "[Desktop Entry]\nType=Application\nName=Sonalto\nExec=\"/opt/s/sonalto\" --start-minimised\n"
      "Icon=app.sonalto.Sonalto\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Twice on is still one entry; off removes it, and off again is no error.
  ASSERT_TRUE(set_enabled(config.path(), "app.sonalto.Sonalto", true, "Sonalto", "/opt/s/sonalto"));
  // Switching off works with an empty program path, since the entry is found by the folder and id
  // alone.
  ASSERT_TRUE(set_enabled(config.path(), "app.sonalto.Sonalto", false, "Sonalto", ""));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(set_enabled(config.path(), "app.sonalto.Sonalto", false, "Sonalto", ""));
}

}  // namespace
}  // namespace sonalto::autostart
