// Which Widevine module Sonalto hands to the engine, over fixture folders laid out as each
// browser keeps its own, with manifests of each kind and libraries built with the tests.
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
// Chrome-style folders keep the library below a folder named for the processor. The choice is made
// at compile time, and any build other than aarch64 takes the x64 name.
constexpr const char* k_platform = "_platform_specific/linux_arm64";
#else
constexpr const char* k_platform = "_platform_specific/linux_x64";
#endif

// Chromium 102 is what the tables below expect for QtWebEngine 6.4.2. The tests that choose a
// module all use this support: interface 10 and module interface 4.
const CdmSupport k_debian12 = cdm_support(102);

// Parent folders are created first because an ofstream doesn't make them: without that the file
// would silently not appear. An existing file is overwritten.
void touch(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A library at `path`: one exporting a module's entry points, another library, or a dummy file.
enum class Library { module, other, dummy };
// The two real libraries are built with the tests and reach this code as path macros. Copying may
// overwrite, since copy_file otherwise throws when the target exists.
void place(const fs::path& path, Library kind = Library::module) {
  fs::create_directories(path.parent_path());
  if (kind == Library::dummy) return touch(path, "not a module");
  fs::copy_file(kind == Library::module ? SONALTO_FAKE_WIDEVINE : SONALTO_OTHER_LIBRARY, path,
                fs::copy_options::overwrite_existing);
}

// The versions are JSON strings and may hold a comma-separated list, as in "9,11". The host
// versions repeat the interface versions, so a test varies the two together.
std::string manifest(const std::string& version, const std::string& interfaces = "10",
                     const std::string& modules = "4") {
  return R"({"name": "WidevineCdm", "version": ")" + version +
         R"(", "x-cdm-interface-versions": ")" + interfaces + R"(", "x-cdm-module-versions": ")" +
         modules + R"(", "x-cdm-host-versions": ")" + interfaces + "\"}";
}

// A Chrome-style component folder: manifest and library under the platform folder.
fs::path chrome_style(const fs::path& parent, const std::string& version,
                      const std::string& manifest_text, Library kind = Library::module) {
  // The folder's name and the manifest's text are given separately, so a caller can make a folder
  // whose name isn't a version. The returned library path is what tests compare with the chosen
  // module.
  fs::path folder = parent / version;
  touch(folder / "manifest.json", manifest_text);
  place(folder / k_platform / "libwidevinecdm.so", kind);
  return folder / k_platform / "libwidevinecdm.so";
}
fs::path chrome_style(const fs::path& parent, const std::string& version) {
  return chrome_style(parent, version, manifest(version));
}

// Firefox keeps the library beside the manifest, when it keeps one at all.
fs::path firefox_style(const fs::path& home, const std::string& profile,
                       const std::string& version) {
  // No manifest is written, so the version can be learnt from the folder's name alone.
  fs::path library =
      home / ".mozilla/firefox" / profile / "gmp-widevinecdm" / version / "libwidevinecdm.so";
  place(library);
  return library;
}

TEST(Widevine, TheEngineLoadsTheInterfacesItsChromiumEnables) {
  struct Case {
    const char* version;
    std::optional<int> major;
  };
  // The major is the number before the first dot; empty text, or text that doesn't start with a
  // number, gives none.
  const Case majors[] = {
      {"102.0.5005.177", 102}, {"122.0.6261.171", 122}, {"", std::nullopt}, {"x.1", std::nullopt}};
  for (const auto& c : majors)
    EXPECT_EQ(chromium_major(c.version), c.major) << c.version;
  // Two parts are enough, as 6.8 shows. 6.40.0 must not pass for 6.4 by sharing its first
  // characters, and an unlisted release gives no major rather than a nearby one.
  const Case qt[] = {{"6.4.2", 102},
                     {"6.8.2", 122},
                     {"6.8", 122},
                     {"6.40.0", std::nullopt},
                     {"5.15.8", std::nullopt}};
  for (const auto& c : qt)
    EXPECT_EQ(chromium_of_qtwebengine(c.version), c.major) << c.version;
  // The answer is the same for the major 0, which stands for no real release, as for the known
  // ones.
  for (int major : {0, 102, 108, 122, 140}) {
    EXPECT_EQ(cdm_support(major).interfaces, std::vector<int>{10}) << major;
    EXPECT_EQ(cdm_support(major).modules, std::vector<int>{4}) << major;
  }
}

TEST(Widevine, TheNewestVersionAnyBrowserKeepsIsChosen) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  // The three places are the user's home, a module the user names (none here) and the root of the
  // file system. Home and root both lie in the temporary folder, so a browser installed on the
  // test machine can't change the result.
  WidevinePlaces places{home, std::nullopt, dir.path() / "root"};
  auto none = choose_widevine(places, k_debian12);
  EXPECT_FALSE(none.module) << "nothing installed";
  EXPECT_EQ(describe_widevine(none, places),
            "[media] no Widevine module this engine can load in Chrome's, Chromium's or "
            "Firefox's folders: protected music plays only where the service offers ClearKey");

  chrome_style(home / ".config/google-chrome/WidevineCdm", "4.10.2710.0");
  // A version that sorts last as text but first as numbers, and a folder that is no version.
  fs::path chromium = chrome_style(home / ".config/chromium/WidevineCdm", "4.10.2830.0");
  chrome_style(home / ".config/chromium/WidevineCdm", "4.9.9999.0");
  fs::create_directories(home / ".config/chromium/WidevineCdm/latest");
  auto found = choose_widevine(places, k_debian12);
  ASSERT_TRUE(found.module);
  EXPECT_EQ(found.module->library, chromium);
  EXPECT_EQ(found.module->version, "4.10.2830.0");
  EXPECT_EQ(found.module->source, "Chromium");

  // 4.10.2891.0 is newer than Chromium's 4.10.2830.0, so the choice moves to Firefox: versions are
  // compared across browsers, not just within one.
  fs::path firefox = firefox_style(home, "abcd.default-release", "4.10.2891.0");
  found = choose_widevine(places, k_debian12);
  ASSERT_TRUE(found.module);
  EXPECT_EQ(found.module->library, firefox) << "no manifest: nothing to check but the library";
  EXPECT_EQ(describe_widevine(found, places),
            "[media] Widevine 4.10.2891.0 from Firefox: " + firefox.string());
}

// Each row is tried twice: alone, where nothing can be chosen and the reason is recorded, then
// beside an older module that loads.
TEST(Widevine, ModulesTheEngineCannotLoadArePassedOverSayingWhy) {
  const fs::path chrome = ".config/google-chrome/WidevineCdm";
  struct Newer {
    const char* what;
    std::string manifest_text;
    Library kind;
    std::string why;  // after the library's path or the module's name
  };
  // The engine supports interface 10. A module that wants 11 needs a newer engine and one that
  // wants 9 an older engine; "9,11" lies on both sides, so its message names neither direction.
  // The last two rows have a fitting manifest and fail on the library itself, which shows that the
  // manifest alone isn't enough.
  const std::vector<Newer> cases = {
      {"a newer interface", manifest("4.10.2900.0", "11"), Library::module,
       "Widevine 4.10.2900.0 from Chrome needs a newer engine (interface 11); this build "
       "supports 10"},
      {"an older interface", manifest("4.10.2900.0", "9"), Library::module,
       "Widevine 4.10.2900.0 from Chrome needs an older engine (interface 9); this build "
       "supports 10"},
      {"either of two it lacks", manifest("4.10.2900.0", "9,11"), Library::module,
       "Widevine 4.10.2900.0 from Chrome needs (interface 9, 11); this build supports 10"},
      {"another module interface", manifest("4.10.2900.0", "10", "5"), Library::module,
       "Widevine 4.10.2900.0 from Chrome is built for module interface 5; this build loads 4"},
      {"a dummy file", manifest("4.10.2900.0"), Library::dummy,
       "(Widevine 4.10.2900.0 from Chrome) is not a Widevine module: it is not an ELF file"},
      {"another library", manifest("4.10.2900.0"), Library::other,
       "(Widevine 4.10.2900.0 from Chrome) is not a Widevine module: it exports no "
       "InitializeCdmModule_4"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row keeps one row's modules from being found in the next.
    testing::TempDir dir;
    fs::path home = dir.path() / "home";
    WidevinePlaces places{home, std::nullopt, dir.path() / "root"};
    fs::path newer = chrome_style(home / chrome, "4.10.2900.0", c.manifest_text, c.kind);
    auto alone = choose_widevine(places, k_debian12);
    EXPECT_FALSE(alone.module) << c.what;
    // An ASSERT, because skipped[0] is read on the next line.
    ASSERT_EQ(alone.skipped.size(), 1u) << c.what;
    // Messages about the library begin with its path, which changes with the temporary folder, so
    // the end of the text is compared.
    EXPECT_TRUE(alone.skipped[0].ends_with(c.why)) << c.what << ": " << alone.skipped[0];
    EXPECT_TRUE(describe_widevine(alone, places).starts_with("[media] no Widevine module"))
        << c.what;

    // An older one the engine can load is taken instead, and the line says why not the newer.
    fs::path older = chrome_style(home / chrome, "4.10.2830.0");
    auto choice = choose_widevine(places, k_debian12);
    ASSERT_TRUE(choice.module) << c.what;
    EXPECT_EQ(choice.module->library, older) << c.what;
    std::string line = describe_widevine(choice, places);
    // The reason follows the chosen path after a full stop and a space. at(0) throws if nothing
    // was skipped, so a lost reason fails the test instead of reading past the end.
    EXPECT_EQ(line, "[media] Widevine 4.10.2830.0 from Chrome: " + older.string() + ". " +
                        choice.skipped.at(0))
        << c.what;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
}

TEST(Widevine, ChromesOwnCopyAndAFolderWithoutTheLibrary) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path root = dir.path() / "root";
  WidevinePlaces places{home, std::nullopt, root};
  // Fetched but never unpacked: no library, not a module.
  touch(home / ".config/google-chrome/WidevineCdm/4.10.2900.0/manifest.json",
        manifest("4.10.2900.0"));
  // This copy has no version folder: the manifest lies directly in WidevineCdm, so 4.10.2557.0 can
  // come from the manifest alone.
  touch(root / "opt/google/chrome/WidevineCdm/manifest.json", manifest("4.10.2557.0"));
  place(root / "opt/google/chrome/WidevineCdm" / k_platform / "libwidevinecdm.so");
  auto found = choose_widevine(places, k_debian12);
  ASSERT_TRUE(found.module);
  // The 4.10.2900.0 folder is newer but has no library, so it is left out without a message.
  // Skipped entries are for modules that were there and couldn't be used.
  EXPECT_TRUE(found.skipped.empty());
  EXPECT_EQ(found.module->version, "4.10.2557.0");
  // Going up three times drops the file's name, the processor's folder and _platform_specific,
  // which works for either value of k_platform.
  EXPECT_EQ(found.module->library.parent_path().parent_path().parent_path(),
            root / "opt/google/chrome/WidevineCdm");
}

TEST(Widevine, AModuleTheUserNamesComesFirstWhenTheEngineCanLoadIt) {
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  // The fallback for the rows below: a Firefox copy that loads, so a module is found whatever the
  // user names.
  fs::path browsers = firefox_style(home, "p", "4.10.2891.0");
  fs::path own = dir.path() / "own" / "libwidevinecdm.so";
  // There is no manifest beside this one, so it is accepted on the library alone, as Firefox's
  // copies are.
  place(own);
  fs::path own_folder = dir.path() / "own-folder";
  // The folder's name goes in where a version normally does. The result is a Chrome-style folder
  // that the user can name directly, without pointing at the library deep inside it.
  fs::path in_folder = chrome_style(dir.path(), "own-folder", manifest("4.10.2900.0"));
  fs::path dummy = dir.path() / "dummy" / "libwidevinecdm.so";
  place(dummy, Library::dummy);
  // Its version, 4.10.2950.0, is the highest here, but interface 11 rules it out, so neither being
  // named nor being newest is enough.
  fs::path too_new = chrome_style(dir.path(), "too-new", manifest("4.10.2950.0", "11"));
  struct Case {
    const char* what;
    std::string named;
    fs::path expected;
    std::size_t skipped;
  };
  // The named module is tried first, so the plain library wins over the browser's copy though its
  // path gives no version. A path where nothing exists adds no skipped entry, while a module that
  // was found and refused adds one.
  const std::vector<Case> cases = {
      {"the library itself", own.string(), own, 0},
      {"its folder", own_folder.string(), in_folder, 0},
      {"nothing there: the browsers' copies instead", (dir.path() / "gone").string(), browsers, 0},
      {"a dummy file: the browsers' copies instead", dummy.string(), browsers, 1},
      {"one too new: the browsers' copies instead", too_new.string(), browsers, 1},
  };
  for (const auto& c : cases) {
    auto found = choose_widevine({home, c.named, dir.path() / "root"}, k_debian12);
    ASSERT_TRUE(found.module) << c.what;
    EXPECT_EQ(found.module->library, c.expected) << c.what;
    EXPECT_EQ(found.skipped.size(), c.skipped) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::platform
