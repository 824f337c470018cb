// The restore at start, the saves that keep cookies.json current and the sign-out, over the
// in-memory window, its jar and the loop's clock.
#include "shell/cookies/cookie_sync.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "tests/support/cookies.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace sonalto::cookies {
namespace {

using namespace std::chrono_literals;
using platform::memory::MemoryEventLoop;
using platform::memory::MemoryWindow;
using Flow = CookieSync::Flow;

constexpr std::int64_t k_now = testing::k_memory_clock_start;

using testing::in_jar;
using testing::stored;

// One window and its jar, the sync over them, and what the sync asked for.
struct Rig {
  explicit Rig(std::filesystem::path path) : file(std::move(path)) {}
  ~Rig() { loop.reset(); }

  void start_restore(bool hidden = false) {
    auto started = loop.now();
    // As the program does: the file is read once, before the restore starts.
    sync.start_restore(
        load_stored_cookies(file).value_or(std::vector<StoredCookie>{}), hidden, [this, started] {
          ++navigations;
          navigated_after =
              std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - started);
        });
  }
  std::expected<void, std::string> save() {
    std::optional<std::expected<void, std::string>> outcome;
    sync.save([&](auto saved) { outcome = saved; });
    loop.run_for(0ms);
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(std::unexpected("no answer"));
  }

  std::filesystem::path file;
  MemoryEventLoop loop;
  MemoryWindow window{loop, {}};
  platform::memory::MemoryCookieJar& jar = window.jar;
  CookieSync sync{loop, window, file};
  int navigations = 0;
  std::chrono::milliseconds navigated_after{-1};
};

class CookieSyncTest : public ::testing::Test {
 protected:
  std::filesystem::path file() { return temp.path() / "data" / "cookies.json"; }
  void store(const std::vector<StoredCookie>& cookies) {
    ASSERT_TRUE(save_stored_cookies(file(), cookies));
  }
  // Runs the restore to its end and returns what it wrote to standard error.
  std::string restore(bool hidden = false) {
    ::testing::internal::CaptureStderr();
    rig.start_restore(hidden);
    rig.loop.run_for(k_restore_total);
    return ::testing::internal::GetCapturedStderr();
  }

  static constexpr auto k_restore_total = 31'350ms + k_loading_page_limit;
  testing::TempDir temp;
  Rig rig{file()};
};

TEST_F(CookieSyncTest, WithNothingStoredOneLookThenTheStartPageAndThePoll) {
  rig.start_restore();
  EXPECT_EQ(rig.sync.flow(), Flow::restoring);
  rig.loop.run_for(49ms);
  EXPECT_EQ(rig.navigations, 0);
  ::testing::internal::CaptureStderr();
  rig.loop.run_for(1ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[cookies] no persisted cookies\n");
  EXPECT_EQ(rig.navigations, 1);
  EXPECT_EQ(rig.navigated_after, 50ms);
  EXPECT_EQ(rig.sync.flow(), Flow::idle);
  EXPECT_TRUE(rig.sync.polling());
  // The loading page was asked whether it has been drawn before the service replaced it.
  EXPECT_EQ(rig.window.scripts.size(), 1u);
  EXPECT_TRUE(rig.jar.cookies.empty());
}

TEST_F(CookieSyncTest, AHiddenWindowDoesNotWaitForTheLoadingPage) {
  EXPECT_EQ(restore(true), "[cookies] no persisted cookies\n");
  EXPECT_EQ(rig.navigated_after, 50ms);
  EXPECT_TRUE(rig.window.scripts.empty());
  EXPECT_TRUE(rig.sync.polling());
}

TEST_F(CookieSyncTest, ALoadingPageNotDrawnYetIsAskedAgainWhenAPageLoadsElseAfterItsWait) {
  struct Case {
    std::optional<std::chrono::milliseconds> page_loaded;  // after the first look
    std::chrono::milliseconds navigated_after;
  };
  for (auto [page_loaded, navigated_after] : {Case{20ms, 70ms}, Case{std::nullopt, 150ms}}) {
    Rig run(file());
    run.window.truth_replies = {false};  // still the engine's blank page
    run.start_restore();
    run.loop.run_for(50ms);
    EXPECT_EQ(run.navigations, 0);
    if (page_loaded) {
      run.loop.run_for(*page_loaded);
      run.sync.on_page_finished();
    }
    run.loop.run_for(200ms);
    EXPECT_EQ(run.navigations, 1);
    EXPECT_EQ(run.navigated_after, navigated_after);
    EXPECT_EQ(run.window.scripts.size(), 2u);
    // A page that loads once the wait is over asks nothing more.
    run.sync.on_page_finished();
    run.loop.run_for(200ms);
    EXPECT_EQ(run.window.scripts.size(), 2u);
    EXPECT_EQ(run.navigations, 1);
  }
}

TEST_F(CookieSyncTest, AStoredSignInGoesBackBeforeTheFirstPage) {
  auto expired = stored("other", "1");
  expired.expiration_date = k_now - 10;
  expired.same_site = "None";  // case matters: this is lax
  auto none = stored("X-ORCHARD-DS-WEB-SESSION-TOKEN", "s");
  none.same_site = "no_restriction";
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), expired, none});
  const auto bytes = testing::read(file());
  auto log = restore();
  EXPECT_EQ(log,
            "[cookies] applied 3 cookies from disk\n"
            "[cookies] restored persisted Orchard cookies\n");
  EXPECT_EQ(rig.navigated_after, 50ms);
  EXPECT_EQ(rig.navigations, 1);
  const auto& jar = rig.jar.cookies;
  ASSERT_EQ(jar.size(), 3u);
  EXPECT_EQ(jar[0].value, "t");
  EXPECT_EQ(jar[1].expires, k_now + 15'552'000);
  EXPECT_EQ(jar[1].same_site, platform::SameSite::lax);
  EXPECT_EQ(jar[2].same_site, platform::SameSite::none);
  // What was restored counts as saved: the polls since wrote nothing, and write nothing.
  EXPECT_EQ(testing::read(file()), bytes);
  std::filesystem::remove(file());
  rig.loop.run_for(k_poll_interval);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(CookieSyncTest, CookiesThatCannotGoInAreRetriedOnTheScheduleThenTheStartPageLoads) {
  store({stored("", "x"), stored("y", "z", "")});
  auto log = restore();
  std::string expected;
  for (int attempt = 0; attempt < 10; ++attempt) {
    expected += "[cookies] restore retry: no cookies to apply\n";
  }
  EXPECT_EQ(log, expected);
  EXPECT_EQ(rig.navigated_after, 31'350ms);
  EXPECT_EQ(rig.navigations, 1);
  EXPECT_EQ(rig.sync.flow(), Flow::idle);
  EXPECT_TRUE(rig.sync.polling());
}

TEST_F(CookieSyncTest, SomeFailuresAreReportedAndTheRestStays) {
  rig.jar.failing_adds = {{"a", "bad"}, {"b", "worse"}};
  store({stored("a", "1"), stored("c", "3"), stored("b", "2"), stored("d", "4"), stored("e", "5")});
  auto log = restore();
  EXPECT_EQ(log,
            "[cookies] webview applied 3, 2 failed (e.g. add_cookie a: bad)\n"
            "[cookies] applied 3 cookies from disk\n"
            "[cookies] restored persisted Orchard cookies\n");
  EXPECT_EQ(rig.jar.cookies.size(), 3u);
}

TEST_F(CookieSyncTest, ASignInThatDidNotTakeIsAppliedAgainOnTheSchedule) {
  rig.jar.failing_adds = {{"X-ORCHARD-WEBAUTH-TOKEN", "refused"}};
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), stored("other", "1")});
  ::testing::internal::CaptureStderr();
  rig.start_restore();
  rig.loop.run_for(50ms + 100ms);
  const std::string attempt =
      "[cookies] webview applied 1, 1 failed (e.g. add_cookie X-ORCHARD-WEBAUTH-TOKEN: refused)\n"
      "[cookies] restore retry: auth cookies missing in webview after restore\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), attempt + attempt);
  EXPECT_EQ(rig.sync.flow(), Flow::restoring);
  EXPECT_FALSE(rig.sync.polling());
  // The token goes in at the third attempt.
  rig.jar.failing_adds.clear();
  ::testing::internal::CaptureStderr();
  rig.loop.run_for(200ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cookies] applied 2 cookies from disk\n"
            "[cookies] restored persisted Orchard cookies\n");
  EXPECT_EQ(rig.navigated_after, 50ms + 100ms + 200ms);
  EXPECT_EQ(rig.sync.flow(), Flow::idle);
}

TEST_F(CookieSyncTest, AStalledJarCostsTwentySecondsAnAttempt) {
  rig.jar.add_hangs = true;
  store({stored("a", "1")});
  ::testing::internal::CaptureStderr();
  rig.start_restore();
  rig.loop.run_for(50ms + 20s - 1ms);
  auto before = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  rig.loop.run_for(1ms);
  auto after = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before, "");
  EXPECT_EQ(
      after,
      "[cookies] restore retry: cookie set wait: no answer from the cookie jar within 20 s\n");
  EXPECT_EQ(rig.sync.flow(), Flow::restoring);
}

TEST_F(CookieSyncTest, ReadsOnlyTheServiceCookiesInStoredForm) {
  platform::Cookie session = in_jar("sid", "v", "www.orchardcloud.com");
  session.expires.reset();
  session.same_site = platform::SameSite::unset;
  rig.jar.cookies = {session, in_jar("ads", "x", ".tracker.example")};
  WebviewCookies cookies(rig.loop, rig.jar);
  std::optional<std::expected<std::vector<StoredCookie>, std::string>> read;
  cookies.read([&](auto answer) { read = std::move(answer); });
  rig.loop.run_for(0ms);
  ASSERT_TRUE(read && *read);
  ASSERT_EQ((*read)->size(), 1u);
  EXPECT_EQ((**read)[0].url, "https://www.orchardcloud.com/");
  EXPECT_EQ((**read)[0].expiration_date, k_now + 15'552'000);
  EXPECT_EQ((**read)[0].same_site, "lax");
  rig.jar.list_error = "the jar is gone";
  read.reset();
  cookies.read([&](auto answer) { read = std::move(answer); });
  rig.loop.run_for(0ms);
  ASSERT_TRUE(read && !*read);
  EXPECT_EQ(read->error(), "cookies(): the jar is gone");
}

TEST_F(CookieSyncTest, SavesOnlyWhenTheSetChangesAndNeverOverASignIn) {
  rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"), in_jar("pref", "1")};
  ASSERT_TRUE(rig.save());
  auto first = files::read_file(file());
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("\"value\": \"t\""), std::string::npos);
  struct stat status{};
  ASSERT_EQ(::stat(file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // Unchanged: nothing is written, however often.
  std::filesystem::remove(file());
  for (int poll = 0; poll < 3; ++poll)
    ASSERT_TRUE(rig.save());
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A changed value is written.
  rig.jar.cookies[1].value = "2";
  ASSERT_TRUE(rig.save());
  EXPECT_NE(testing::read(file()).find("\"value\": \"2\""), std::string::npos);

  // Signed out in the page: the stored sign-in stays.
  rig.jar.cookies = {in_jar("pref", "3")};
  ASSERT_TRUE(rig.save());
  EXPECT_NE(testing::read(file()).find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);
  EXPECT_EQ(testing::read(file()).find("\"value\": \"3\""), std::string::npos);

  // While cookies are being put back, nothing is saved.
  rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "new")};
  rig.start_restore(true);
  ASSERT_TRUE(rig.save());
  EXPECT_EQ(testing::read(file()).find("\"new\""), std::string::npos);
}

TEST_F(CookieSyncTest, AFailedWriteIsTriedAgainAtTheNextSave) {
  // The data folder's place is taken by a file: no write can succeed there.
  auto blocked = temp.path() / "blocked";
  testing::write(blocked, "x");
  Rig blocked_rig(blocked / "cookies.json");
  blocked_rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  auto failed = blocked_rig.save();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("mkdir: ")) << failed.error();

  // The same set, once the folder can be made: written now.
  std::filesystem::remove(blocked);
  ASSERT_TRUE(blocked_rig.save());
  EXPECT_NE(testing::read(blocked / "cookies.json").find("\"value\": \"t\""), std::string::npos);
}

TEST_F(CookieSyncTest, AfterASignInInThePageTheJarIsSaved) {
  restore(true);
  rig.jar.cookies = {in_jar("pref", "1")};
  rig.sync.save_after_sign_in();
  rig.loop.run_for(0ms);
  EXPECT_FALSE(std::filesystem::exists(file()));  // no sign-in: the poll's business
  rig.jar.cookies.push_back(in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"));
  rig.sync.save_after_sign_in();
  rig.loop.run_for(0ms);
  EXPECT_NE(testing::read(file()).find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);
}

TEST_F(CookieSyncTest, ThePollSavesEveryFiveSecondsUntilStopped) {
  rig.start_restore(true);
  rig.loop.run_for(50ms);  // the restore found nothing; the poll runs from here
  ASSERT_TRUE(rig.sync.polling());
  rig.jar.cookies = {in_jar("pref", "1")};
  rig.loop.run_for(5s - 1ms);
  EXPECT_FALSE(std::filesystem::exists(file()));
  rig.loop.run_for(1ms);
  EXPECT_NE(testing::read(file()).find("\"value\": \"1\""), std::string::npos);

  rig.jar.cookies = {in_jar("pref", "2")};
  rig.loop.run_for(5s);
  EXPECT_NE(testing::read(file()).find("\"value\": \"2\""), std::string::npos);

  rig.sync.stop();
  EXPECT_FALSE(rig.sync.polling());
  rig.jar.cookies = {in_jar("pref", "3")};
  rig.loop.run_for(1min);
  EXPECT_NE(testing::read(file()).find("\"value\": \"2\""), std::string::npos);
  EXPECT_EQ(rig.loop.pending_timers(), 0u);
}

TEST_F(CookieSyncTest, SignOutDeletesTheServiceCookiesClearsTheDataAndEmptiesTheFile) {
  rig.start_restore(true);
  rig.loop.run_for(50ms);
  rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"),
                     in_jar("ads", "x", ".tracker.example")};
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t")});
  int finished = 0;
  rig.sync.sign_out([&] { ++finished; });
  EXPECT_EQ(rig.sync.flow(), Flow::signing_out);
  rig.loop.run_for(0ms);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(testing::read(file()), "[]");
  EXPECT_EQ(rig.jar.deleted, 1);
  EXPECT_EQ(rig.jar.cleared, 1);
  EXPECT_TRUE(rig.jar.cookies.empty());
  EXPECT_EQ(rig.sync.flow(), Flow::idle);
  EXPECT_TRUE(rig.sync.polling());

  // Signed in again with the very cookies that were there before: that is a change, and saved.
  rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  ASSERT_TRUE(rig.save());
  EXPECT_NE(testing::read(file()).find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);
}

TEST_F(CookieSyncTest, ASignOutThatCannotWriteStillClearsAndFinishes) {
  auto blocked = temp.path() / "blocked";
  testing::write(blocked, "x");
  Rig blocked_rig(blocked / "data" / "cookies.json");
  blocked_rig.jar.cookies = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  int finished = 0;
  ::testing::internal::CaptureStderr();
  blocked_rig.sync.sign_out([&] { ++finished; });
  blocked_rig.loop.run_for(0ms);
  auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("[cookies] sign out: mkdir: ")) << log;
  EXPECT_EQ(blocked_rig.jar.cleared, 1);
  EXPECT_TRUE(blocked_rig.jar.cookies.empty());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(blocked_rig.sync.flow(), Flow::idle);
}

// Signing out wins over a restore still running, whatever step the restore is at: the jar and
// the file end empty, no later restore step puts the sign-in back, and the poll runs.
TEST_F(CookieSyncTest, ASignOutDuringTheRestoreWinsAndLeavesThePollRunning) {
  struct Case {
    std::string moment;
    std::function<void(Rig&)> shape;  // before the restore starts
    std::chrono::milliseconds into_schedule;
  };
  const Case cases[] = {
      // Between two attempts: the sign-in has not taken yet; the next attempt would succeed.
      {"between attempts",
       [](Rig& each) { each.jar.failing_adds = {{"X-ORCHARD-WEBAUTH-TOKEN", "refused"}}; },
       50ms + 100ms + 200ms + 10ms},
      // While an attempt waits on a stalled jar.
      {"awaiting the jar", [](Rig& each) { each.jar.add_hangs = true; }, 50ms + 10s},
      // Restored, the loading page not drawn yet.
      {"awaiting the loading page", [](Rig& each) { each.window.truth_replies = {false, false}; },
       50ms + 150ms},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.moment);
    testing::TempDir dir;
    Rig case_rig(dir.path() / "cookies.json");
    ASSERT_TRUE(save_stored_cookies(case_rig.file,
                                    {stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), stored("pref", "1")}));
    each.shape(case_rig);
    case_rig.start_restore();
    case_rig.loop.run_for(each.into_schedule);
    ASSERT_EQ(case_rig.navigations, 0);

    case_rig.jar.failing_adds.clear();
    case_rig.jar.add_hangs = false;
    int finished = 0;
    ::testing::internal::CaptureStderr();
    case_rig.sync.sign_out([&] { ++finished; });
    case_rig.loop.run_for(1min);  // well past the end of the schedule
    auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(log.find("[cookies] restore"), std::string::npos) << log;
    EXPECT_EQ(log.find("[cookies] applied"), std::string::npos) << log;
    EXPECT_EQ(case_rig.sync.flow(), Flow::idle);
    EXPECT_TRUE(case_rig.sync.polling());
    EXPECT_TRUE(case_rig.jar.cookies.empty());
    EXPECT_EQ(case_rig.jar.cleared, 1);
    EXPECT_EQ(testing::read(case_rig.file), "[]");
    // The restore's start page is not loaded: the sign-out's owner goes home itself.
    EXPECT_EQ(case_rig.navigations, 0);
  }
}

}  // namespace
}  // namespace sonalto::cookies
