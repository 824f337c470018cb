/*
 * Checks how a download gets its file name, its place on disk and its notification, and which
 * downloads a page may start without a click. A name is first reduced to a plain one, then
 * numbered until a free one can be reserved in the folder. The handlers join these steps over an
 * in-memory desktop that records notifications and opened addresses. The rule itself only judges
 * one start against a count, while DownloadGate keeps that count and whether the user was told,
 * for each page. A refused start must end before the folder is touched.
 */
#include "shell/downloads.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/memory/memory_platform.h"
#include "platform/url.h"
#include "tests/support/temp_dir.h"

namespace sonalto::shell {
namespace {

TEST(Downloads, NameComesFromTheProposalThenTheUrlThenAFallback) {
  struct Case {
    std::string_view proposed, url, name;
  };
  // A proposed name wins over the address, and only its last part counts, with either kind of
  // slash as separator. Leading dots, trailing dots and spaces, and control characters are
  // removed; if nothing is left, the name is "download". So "../../.bashrc" gives ".bashrc" and
  // then "bashrc".
  const Case cases[] = {
      {"/home/u/elsewhere/a.zip", "https://x/y", "a.zip"},
      {"report.pdf", "https://x/other.bin", "report.pdf"},
      {"", "https://music.orchard.com/files/song%20one.mp3?x=1", "song%20one.mp3"},
      {"", "https://music.orchard.com/files/", "download"},
      {"", "https://music.orchard.com", "download"},
      {"", "not a url", "download"},
      // Hostile names never leave the folder.
      {"../../.bashrc", "", "bashrc"},
      {"/etc/passwd", "", "passwd"},
      {"..", "https://x/", "download"},
      {"...", "https://x/", "download"},
      {"a\\b\\c.txt", "", "c.txt"},
      {"evil\nname\x01.txt", "", "evilname.txt"},
      {"trailing. ", "", "trailing"},
      {"", "https://x/..%2F..%2Fetc", "%2F..%2Fetc"},  // no decoding: a plain name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_file_name(c.proposed, c.url), c.name) << c.proposed << " " << c.url;
  }
  // The limit is 255 bytes and the extension is kept: of 404 bytes, 251 of the x's and the four of
  // ".pdf" remain.
  auto long_name = download_file_name(std::string(400, 'x') + ".pdf", "");
  EXPECT_EQ(long_name.size(), 255u);
  EXPECT_TRUE(long_name.ends_with(".pdf"));
  // Cut between whole characters only.
  std::string accents;
  // Each character takes two bytes, 400 in all. As 255 is odd, a cut at exactly that length would
  // leave half a character and invalid UTF-8.
  for (int i = 0; i < 200; ++i)
    accents += "\xc3\xa9";
  EXPECT_TRUE(json::is_valid_utf8(download_file_name(accents, "")));
}

TEST(Downloads, NumberedNamesGoBeforeTheLastExtension) {
  // Number 0 leaves a valid name as it is. Parts that are not valid UTF-8 are replaced or dropped:
  // a bad stem becomes "download", and a bad extension disappears together with its dot.
  const std::tuple<std::string_view, int, std::string_view> cases[] = {
      {"report.pdf", 0, "report.pdf"}, {"report.pdf", 1, "report (1).pdf"},
      {"README", 1, "README (1)"},     {"x.tar.gz", 1, "x.tar (1).gz"},
      {"a.zip", 9999, "a (9999).zip"}, {"\xff\xfe.txt", 2, "download (2).txt"},
      {"name.\xff", 3, "name (3)"},
  };
  for (const auto& [name, n, expected] : cases)
    EXPECT_EQ(numbered_name(name, n), expected);
}

TEST(Downloads, ReservesTheFirstFreeNameWithoutTouchingExistingFiles) {
  testing::TempDir folder;
  for (auto existing : {"a.zip", "a (1).zip"})
    std::ofstream(folder.path() / existing) << "mine";
  auto first = reserve_download(folder.path(), "a.zip");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "a (2).zip");
  EXPECT_EQ(*files::read_file(folder.path() / "a.zip"), "mine");
  // The same request now gets the next number, so a reservation must leave its file in place at
  // once. Two downloads running together would otherwise be given the same path.
  auto second = reserve_download(folder.path(), "a.zip");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "a (3).zip");
}

TEST(Downloads, RefusesOnceEveryNumberIsTaken) {
  testing::TempDir folder;
  std::ofstream(folder.path() / "r") << "";
  // Together with the plain "r", this takes every name from number 0 to k_max_name_suffix. The
  // search then has to fail without a path, not overwrite a file.
  for (int n = 1; n <= k_max_name_suffix; ++n)
    std::ofstream(folder.path() / numbered_name("r", n));
  EXPECT_FALSE(reserve_download(folder.path(), "r").has_value());
}

TEST(Downloads, NotificationsNameTheFile) {
  auto done = download_notification("Sonalto", std::filesystem::path("/d/a.zip"), true);
  EXPECT_EQ(done.title, "Sonalto download complete");
  EXPECT_EQ(done.body, "a.zip saved to Downloads");
  auto failed = download_notification("Sonalto", std::filesystem::path("/d/a.zip"), false);
  EXPECT_EQ(failed.title, "Sonalto download failed");
  EXPECT_EQ(failed.body, "Could not download a.zip");
  // Without a path, or with a name that is not valid UTF-8, the text says "file" instead.
  EXPECT_EQ(download_notification("Sonalto", std::nullopt, false).body, "Could not download file");
  EXPECT_EQ(download_notification("Sonalto", std::filesystem::path("/d/\xff"), true).body,
            "file saved to Downloads");
}

TEST(Downloads, TheHandlerCreatesTheFolderAndPlacesEachCopyApart) {
  testing::TempDir home;
  platform::memory::MemoryDesktop desktop;
  // The folder does not exist yet; the first request has to create it.
  desktop.downloads = home.path() / "Downloads";
  auto first = on_download_requested(desktop, "Sonalto", "", "https://x/report.pdf");
  auto second = on_download_requested(desktop, "Sonalto", "", "https://x/report.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, home.path() / "Downloads" / "report.pdf");
  EXPECT_EQ(*second, home.path() / "Downloads" / "report (1).pdf");
  // A request shows nothing by itself; the user hears of a download when it finishes.
  EXPECT_TRUE(desktop.notifications.empty());
  on_download_finished(desktop, "Sonalto", *second, true);
  EXPECT_EQ(desktop.notifications.back(),
            (std::pair<std::string, std::string>{"Sonalto download complete",
                                                 "report (1).pdf saved to Downloads"}));
  // Its buttons open the file, or the folder it is in.
  const auto& options = desktop.notification_options.back();
  // The reference points into the desktop's list, so it must not be used once another notification
  // has been added.
  ASSERT_EQ(options.actions.size(), 2u);
  EXPECT_EQ(options.actions[0].second, "Open");
  EXPECT_EQ(options.actions[1].second, "Show in Folder");
  options.on_action(options.actions[0].first);
  options.on_action(options.actions[1].first);
  options.on_action("anything else");
  // Just two entries: the file for the first button, its folder for the second, and nothing for
  // the unknown action.
  EXPECT_EQ(desktop.opened_uris, (std::vector<std::string>{url::file_uri(*second),
                                                           url::file_uri(second->parent_path())}));
  // A failure has nothing to open.
  on_download_finished(desktop, "Sonalto", *first, false);
  EXPECT_TRUE(desktop.notification_options.back().actions.empty());
}

constexpr std::string_view k_page = "https://music.orchard.com/library";

// The page number alone tells pages apart here, since the page's address is the same for each
// start.
platform::DownloadStart start_of(std::string url, bool gesture, platform::DownloadFrame frame,
                                 std::uint64_t page = 1) {
  return {std::move(url), std::string(k_page), page, gesture, frame};
}

TEST(DownloadRule, TheUserMayAlwaysDownloadAScriptOnlyOnceFromTheTopFrame) {
  using enum platform::DownloadFrame;
  struct Case {
    std::string url;
    bool gesture;
    platform::DownloadFrame frame;
    int automatic_before;
    bool allowed;
  };
  // With no frame named, scheme, host and port must all match the page's. ":443" matches because
  // it is the default for https, while http or port 8443 makes another origin. A data address has
  // no such origin, so it is refused.
  const Case cases[] = {
      // The user's click, from any frame, however many the page started before.
      {"https://music.orchard.com/f", true, top, 5, true},
      {"https://ads.example/f", true, sub, 5, true},
      // The top frame's first one without a click.
      {"https://cdn.example/f", false, top, 0, true},
      {"https://cdn.example/f", false, top, 1, false},
      // A frame the page embeds, never without a click.
      {"https://ads.example/f", false, sub, 0, false},
      {"https://music.orchard.com/f", false, sub, 0, false},
      // No frame named: the page's own origin stands for the top frame, a blob's inner one too.
      {"https://music.orchard.com/f", false, unknown, 0, true},
      {"https://music.orchard.com:443/f", false, unknown, 0, true},
      {"blob:https://music.orchard.com/5f2e", false, unknown, 0, true},
      {"https://music.orchard.com/f", false, unknown, 1, false},
      {"https://ads.example/f", false, unknown, 0, false},
      {"http://music.orchard.com/f", false, unknown, 0, false},
      {"https://music.orchard.com:8443/f", false, unknown, 0, false},
      {"blob:https://ads.example/5f2e", false, unknown, 0, false},
      {"data:application/octet-stream,x", false, unknown, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_allowed(start_of(c.url, c.gesture, c.frame), c.automatic_before), c.allowed)
        << c.url << " gesture " << c.gesture << " frame " << static_cast<int>(c.frame) << " after "
        << c.automatic_before;
  }
}

TEST(DownloadRule, EachPageGetsOneAndAFrameCannotUseItUp) {
  using enum platform::DownloadFrame;
  DownloadGate gate;
  // A frame tries three times: refused, the user told once.
  for (int i = 0; i < 3; ++i) {
    // Refused starts from a frame must not count as the page's one automatic download, or the top
    // frame's start below would be refused too.
    auto verdict = gate.admit(start_of("https://ads.example/f", false, sub));
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.tell_user, i == 0);
  }
  EXPECT_TRUE(gate.admit(start_of("https://music.orchard.com/a", false, top)).allowed);
  EXPECT_FALSE(gate.admit(start_of("https://music.orchard.com/b", false, top)).allowed);
  // A click passes even after the page's automatic download has been used.
  EXPECT_TRUE(gate.admit(start_of("https://music.orchard.com/c", true, top)).allowed);
  // The next page starts afresh.
  EXPECT_TRUE(gate.admit(start_of("https://music.orchard.com/a", false, top, 2)).allowed);
  // Page 2 has its own count and its own notice: its first start was let through, and this refusal
  // is told although page 1 was already told of one.
  auto second = gate.admit(start_of("https://music.orchard.com/b", false, top, 2));
  EXPECT_FALSE(second.allowed);
  EXPECT_TRUE(second.tell_user);
}

TEST(DownloadRule, ARefusalIsToldOncePerPageAndWritesNothing) {
  testing::TempDir home;
  platform::memory::MemoryDesktop desktop;
  desktop.downloads = home.path() / "Downloads";
  DownloadGate gate;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(on_download_started(desktop, "Sonalto", gate,
                                     start_of("https://ads.example/f" + std::to_string(i) + ".bin",
                                              false, platform::DownloadFrame::sub)));
  }
  // Comparing the whole list shows that f1 to f4 were refused silently; only the first refusal is
  // named.
  EXPECT_EQ(
      desktop.notifications,
      (std::vector<std::pair<std::string, std::string>>{
          {"Sonalto blocked a download", "The page tried to download f0.bin without your click"}}));
  // The refusal comes before the step that creates the folder, so not even an empty one is left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(desktop.downloads));
}

}  // namespace
}  // namespace sonalto::shell
