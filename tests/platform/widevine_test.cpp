// Which Widevine module Sonalto hands to the engine, over fixture folders laid out as each
// browser keeps its own.
#include "platform/widevine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sonalto::platform {
namespace {

namespace fs = std::filesystem;

#if defined(__aarch64__)
constexpr const char* k_platform = "_platform_specific/linux_arm64";
#else
constexpr const char* k_platform = "_platform_specific/linux_x64";
#endif

// Parents are created first because opening an ofstream in a missing folder fails without
// throwing. With no text the result is an empty file, which is enough where only its presence
// counts.
void touch(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A Chrome-style component folder: manifest and library under the platform folder.
fs::path chrome_style(const fs::path& parent, const std::string& version) {
  // The version names the folder and is also written to the manifest. The returned path is that of
  // the library, which the tests compare with what was found.
  fs::path folder = parent / version;
  touch(folder / "manifest.json", R"({"name": "WidevineCdm", "version": ")" + version + "\"}");
  touch(folder / k_platform / "libwidevinecdm.so");
  return folder / k_platform / "libwidevinecdm.so";
}

fs::path firefox_style(const fs::path& home, const std::string& profile,
                       const std::string& version) {
  // No manifest is written here, so the version can be had only from the name of the folder
  // holding the library.
  fs::path library =
      home / ".mozilla/firefox" / profile / "gmp-widevinecdm" / version / "libwidevinecdm.so";
  touch(library);
  return library;
}

TEST(Widevine, TheNewestVersionAnyBrowserKeepsIsChosen) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  // Home and root both lie in the temporary folder, so browsers installed on the machine running
  // the test do not affect the result.
  WidevinePlaces places{home, std::nullopt, dir.path() / "root"};
  EXPECT_FALSE(find_widevine(places)) << "nothing installed";
  EXPECT_NE(describe_widevine(std::nullopt, places).find("no Widevine module"), std::string::npos);

  chrome_style(home / ".config/google-chrome/WidevineCdm", "4.10.2710.0");
  // A version that sorts last as text but first as numbers, and a folder that is no version.
  fs::path chromium = chrome_style(home / ".config/chromium/WidevineCdm", "4.10.2830.0");
  // Compared as text, 4.9 would beat 4.10, since 9 sorts after 1; by number 10 is greater than 9,
  // so 4.10.2830.0 must stay the choice.
  chrome_style(home / ".config/chromium/WidevineCdm", "4.9.9999.0");
  fs::create_directories(home / ".config/chromium/WidevineCdm/latest");
  auto found = find_widevine(places);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->library, chromium);
  EXPECT_EQ(found->version, "4.10.2830.0");
  EXPECT_EQ(found->source, "Chromium");

  // 2891 beats Chromium's 2830 in the third number, so the next search must cross from one browser
  // to another.
  fs::path firefox = firefox_style(home, "abcd.default-release", "4.10.2891.0");
  found = find_widevine(places);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->library, firefox);
  EXPECT_EQ(found->source, "Firefox");
  EXPECT_EQ(describe_widevine(found, places),
            "[media] Widevine 4.10.2891.0 from Firefox: " + firefox.string());
}

TEST(Widevine, ChromesOwnCopyAndAFolderWithoutTheLibrary) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path root = dir.path() / "root";
  WidevinePlaces places{home, std::nullopt, root};
  // Fetched but never unpacked: no library, not a module.
  touch(home / ".config/google-chrome/WidevineCdm/4.10.2900.0/manifest.json", "{}");
  // This copy has no version folder, so 4.10.2557.0 can come only from the manifest. It wins
  // although 4.10.2900.0 is higher, because that folder lacks the library.
  touch(root / "opt/google/chrome/WidevineCdm/manifest.json", R"({"version": "4.10.2557.0"})");
  touch(root / "opt/google/chrome/WidevineCdm" / k_platform / "libwidevinecdm.so");
  auto found = find_widevine(places);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "4.10.2557.0");
  // Three steps up from the library pass the architecture folder and _platform_specific and reach
  // WidevineCdm.
  EXPECT_EQ(found->library.parent_path().parent_path().parent_path(),
            root / "opt/google/chrome/WidevineCdm");
}

TEST(Widevine, AModuleTheUserNamesComesFirstWhenItIsThere) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  firefox_style(home, "p", "4.10.2891.0");
  fs::path own = dir.path() / "own" / "libwidevinecdm.so";
  touch(own);
  fs::path own_folder = dir.path() / "own-folder";
  // chrome_style uses its second argument as folder name and version alike, so this manifest gives
  // own-folder as the version; a folder the user names must be accepted all the same.
  fs::path in_folder = chrome_style(dir.path(), "own-folder");
  struct Case {
    const char* what;
    std::string named;
    fs::path expected;
  };
  // A Firefox copy exists in every row, so the first two show that the named module is preferred,
  // and the last that a missing one is passed over without an error.
  const std::vector<Case> cases = {
      {"the library itself", own.string(), own},
      {"its folder", own_folder.string(), in_folder},
      {"nothing there: the browsers' copies instead", (dir.path() / "gone").string(),
       home / ".mozilla/firefox/p/gmp-widevinecdm/4.10.2891.0/libwidevinecdm.so"},
  };
  for (const auto& c : cases) {
    auto found = find_widevine({home, c.named, dir.path() / "root"});
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(found->library, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::platform
