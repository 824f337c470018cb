/*
 * Checks how a download gets its file name, how that name is held in the target folder, what the
 * user is told, and which downloads may start at all. The naming tests feed raw proposals and URLs
 * through download_file_name and numbered_name; the folder tests then show reserve_download and
 * on_download_requested stepping past names already taken. Permission is tested first as a
 * decision on one request and a count, then through DownloadGate, which carries state from one
 * call to the next. Files live in temporary folders, the desktop is in memory and time is passed
 * in as an argument, so nothing waits on a real clock.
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
  // Only the last component counts, with both slash and backslash as separators, then leading dots
  // and trailing dots and spaces go. So ../../.bashrc is cut to .bashrc and ends as bashrc, while
  // .. is stripped to nothing and the URL is asked instead. A URL without a last segment leaves
  // the word download. The query is dropped, and percent escapes stay as they are, since decoding
  // %2F would bring a separator into the name.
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
}

TEST(Downloads, NamesLoseWhatWouldShowThemAsAnotherName) {
  struct Case {
    std::string_view proposed, name;
  };
  // The first row would show on screen as exe.pdf although the file is an .exe. Invisible
  // characters must be gone before leading dots are stripped: in the row with two overrides around
  // the dot, the dot is not the first character until the override before it is removed, and the
  // other order would leave .bashrc.
  const Case cases[] = {
      {"\u202Efdp.exe", "fdp.exe"},                    // right-to-left override
      {"a\u2066b\u2069\u200Bc\u200D.txt", "abc.txt"},  // isolates, zero widths
      {"\uFEFFsong\u00AD.mp3", "song.mp3"},            // byte order mark, soft hyphen
      {"x\u2028y\u0085z.txt", "xyz.txt"},              // line separator, C1 next line
      {"tag\U000E0041\U000E007F.txt", "tag.txt"},      // tag characters
      {"\u202E.\u202Ebashrc", "bashrc"},               // a hidden dot file stays unhidden
      {"\u202E\u202D", ""},                            // nothing left: the URL names it
      {"caf\u00E9 \u00F1 \u4E2D\U0001F3B5.flac", "caf\u00E9 \u00F1 \u4E2D\U0001F3B5.flac"},
      {"\xff\xfename.txt", "\uFFFD\uFFFDname.txt"},  // not UTF-8: each stray byte shows
      {"\xc0\xafx\xed\xa0\x80", "\uFFFD\uFFFDx\uFFFD\uFFFD\uFFFD"},  // overlong, surrogate
  };
  for (const auto& c : cases) {
    // An empty name in the table stands for a proposal that was stripped to nothing. The URL
    // passed below has no last segment either, so the result is the fallback.
    std::string expected = c.name.empty() ? "download" : std::string(c.name);
    EXPECT_EQ(download_file_name(c.proposed, "https://x/"), expected) << c.proposed;
  }
}

TEST(Downloads, LongNamesAreCutBetweenCharactersKeepingRoomForANumberAndThePartialSuffix) {
  struct Case {
    std::string proposed;
    std::string_view ends_with;
  };
  // Builds text from whole characters of two, three or four bytes, so that a cut at a fixed byte
  // count would often land inside one.
  auto repeat = [](std::string_view unit, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
      text += unit;
    return text;
  };
  // A short extension survives the cut and the stem pays for it: with three-byte characters and
  // .txt, 77 of them fit, 231 + 4 = 235 bytes. The last row's 22-byte extension is not kept, so
  // the name ends in the stem's y. Stray bytes grow from one byte to three when replaced, so the
  // limit has to hold for the replaced text, not the input.
  const Case cases[] = {
      {std::string(400, 'x') + ".pdf", ".pdf"},
      {repeat("\u00E9", 200), "\u00E9"},
      {repeat("\u4E2D", 100) + ".txt", "\u4E2D.txt"},
      {repeat("\U0001F3B5", 80), "\U0001F3B5"},
      {std::string(300, '\xff') + ".bin", ".bin"},  // not UTF-8 at all
      {std::string(300, '\x80'), "\uFFFD"},         // only continuation bytes
      {std::string(250, 'y') + ".a-very-long-extension", "y"},
  };
  for (const auto& c : cases) {
    auto name = download_file_name(c.proposed, "");
    // The limit follows from the 255 checked below: " (9999)" takes 7 bytes and ".crdownload" 11,
    // which leaves 237.
    EXPECT_LE(name.size(), 237u) << c.proposed;
    // The lower bound catches a cut that throws away more than it must. Stopping between
    // characters costs at most three bytes, so a result far under 237 means lost text.
    EXPECT_GE(name.size(), 230u) << c.proposed;
    EXPECT_TRUE(json::is_valid_utf8(name)) << c.proposed;
    EXPECT_TRUE(name.ends_with(c.ends_with)) << name;
    EXPECT_NE(name.front(), '.') << name;
    // A numbered copy and the engine's partial file still fit.
    EXPECT_LE(numbered_name(name, 9999).size() + std::string_view(".crdownload").size(), 255u);
  }
}

TEST(Downloads, NumberedNamesGoBeforeTheLastExtension) {
  // Number 0 means the name as it is, which is the first one to try. Bytes that are not UTF-8 are
  // not carried over: a stem made of them becomes download, and an extension made of them is
  // dropped together with its dot.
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
  // Nothing is written between the two calls, so getting a (3).zip shows that the first
  // reservation already occupies its name. A mere lookup would give a (2).zip twice, and two
  // downloads running together would share one file.
  auto second = reserve_download(folder.path(), "a.zip");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "a (3).zip");
}

TEST(Downloads, RefusesOnceEveryNumberIsTaken) {
  testing::TempDir folder;
  std::ofstream(folder.path() / "r") << "";
  // The bare name is taken above, so the loop starts at 1. It must include the last suffix,
  // because a single gap would be handed out and the call would succeed.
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
  // Without a path, or with a name that is not UTF-8 as in the next check, the text says file
  // instead of showing a missing or broken name.
  EXPECT_EQ(download_notification("Sonalto", std::nullopt, false).body, "Could not download file");
  EXPECT_EQ(download_notification("Sonalto", std::filesystem::path("/d/\xff"), true).body,
            "file saved to Downloads");
}

TEST(Downloads, TheHandlerCreatesTheFolderAndPlacesEachCopyApart) {
  testing::TempDir home;
  platform::memory::MemoryDesktop desktop;
  desktop.downloads = home.path() / "Downloads";
  // The empty proposal leaves the naming to the URL. The Downloads folder does not exist yet at
  // this point, so this first request has to make it.
  auto first = on_download_requested(desktop, "Sonalto", "", "https://x/report.pdf");
  auto second = on_download_requested(desktop, "Sonalto", "", "https://x/report.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, home.path() / "Downloads" / "report.pdf");
  EXPECT_EQ(*second, home.path() / "Downloads" / "report (1).pdf");
  // Placing a file tells the user nothing; the notification comes only with the end of the
  // download.
  EXPECT_TRUE(desktop.notifications.empty());
  on_download_finished(desktop, "Sonalto", *second, true);
  EXPECT_EQ(desktop.notifications.back(),
            (std::pair<std::string, std::string>{"Sonalto download complete",
                                                 "report (1).pdf saved to Downloads"}));
  // Its buttons open the file, or the folder it is in.
  const auto& options = desktop.notification_options.back();
  ASSERT_EQ(options.actions.size(), 2u);
  EXPECT_EQ(options.actions[0].second, "Open");
  EXPECT_EQ(options.actions[1].second, "Show in Folder");
  options.on_action(options.actions[0].first);
  options.on_action(options.actions[1].first);
  // An action id that matches neither button must open nothing, which the exact list of two
  // addresses below confirms.
  options.on_action("anything else");
  EXPECT_EQ(desktop.opened_uris, (std::vector<std::string>{url::file_uri(*second),
                                                           url::file_uri(second->parent_path())}));
  // A failure has nothing to open.
  on_download_finished(desktop, "Sonalto", *first, false);
  // Looked up again through back(), since options still refers to the earlier, successful
  // notification.
  EXPECT_TRUE(desktop.notification_options.back().actions.empty());
}

constexpr std::string_view k_page = "https://music.orchard.com/library";

// Builds a request made by k_page. The page number identifies one load of the page, so raising it
// stands for a reload.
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
      // No frame named counts as a frame's, whatever its origin.
      {"https://music.orchard.com/f", false, unknown, 0, false},
      {"blob:https://music.orchard.com/5f2e", false, unknown, 0, false},
      {"https://ads.example/f", false, unknown, 0, false},
      {"https://music.orchard.com/f", true, unknown, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_allowed(start_of(c.url, c.gesture, c.frame), c.automatic_before), c.allowed)
        << c.url << " gesture " << c.gesture << " frame " << static_cast<int>(c.frame) << " after "
        << c.automatic_before;
  }
}

TEST(DownloadRule, AnOriginGetsOneInAWhileHoweverOftenItLoads) {
  using enum platform::DownloadFrame;
  using namespace std::chrono_literals;
  struct Step {
    std::chrono::seconds at;
    std::string_view page;
    std::uint64_t load;
    bool gesture;
    platform::DownloadFrame frame;
    bool allowed, told;
  };
  constexpr std::string_view other = "https://www.orchardcloud.com/";
  // Refusals do not use up the origin's one download: three come before the one allowed at 3 s.
  // The ten minutes run from that one, 3 + 600 = 603, and the limit itself already counts as over.
  // Neither the refusals at 4, 5 and 300 s nor the click at 301 s push it back. The second origin
  // is told at 303 s although the first was told at 0 s, so that memory is kept per origin too.
  const Step steps[] = {
      // A frame tries: refused, the user told once.
      {0s, k_page, 1, false, sub, false, true},
      {1s, k_page, 1, false, sub, false, false},
      {2s, k_page, 1, false, unknown, false, false},
      // The top frame's first, then none, also after the page loads itself again and again.
      {3s, k_page, 1, false, top, true, false},
      {4s, k_page, 1, false, top, false, false},
      {5s, k_page, 2, false, top, false, false},
      {300s, k_page, 30, false, top, false, false},
      // The user's click always; another origin has one of its own.
      {301s, k_page, 30, true, top, true, false},
      {302s, other, 31, false, top, true, false},
      {303s, other, 31, false, top, false, true},
      // Ten minutes after its last one, the origin may again, and is told again.
      {603s, k_page, 40, false, top, true, false},
      {604s, k_page, 40, false, top, false, true},
  };
  DownloadGate gate;
  DownloadGate::Clock::time_point start{};
  for (const auto& step : steps) {
    auto download = start_of("https://music.orchard.com/f", step.gesture, step.frame, step.load);
    // The download's own URL is the same in every step, so the differing verdicts can only come
    // from the page that asked.
    download.page_url = std::string(step.page);
    auto verdict = gate.admit(download, start + step.at);
    EXPECT_EQ(verdict.allowed, step.allowed) << step.at.count() << " s";
    EXPECT_EQ(verdict.tell_user, step.told) << step.at.count() << " s";
  }
}

TEST(DownloadRule, ARefusalIsToldOncePerPageAndWritesNothing) {
  testing::TempDir home;
  platform::memory::MemoryDesktop desktop;
  desktop.downloads = home.path() / "Downloads";
  DownloadGate gate;
  // All five tries share one gate and one moment, so only the first can be told; the message below
  // names f0.bin and the other four add nothing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(on_download_started(desktop, "Sonalto", gate,
                                     start_of("https://ads.example/f" + std::to_string(i) + ".bin",
                                              false, platform::DownloadFrame::sub),
                                     DownloadGate::Clock::time_point{}));
  }
  EXPECT_EQ(
      desktop.notifications,
      (std::vector<std::pair<std::string, std::string>>{
          {"Sonalto blocked a download", "The page tried to download f0.bin without your click"}}));
  // The folder was never made here, so its absence shows that a refused download stops before a
  // place is reserved for it.
  EXPECT_FALSE(std::filesystem::exists(desktop.downloads));
}

}  // namespace
}  // namespace sonalto::shell
