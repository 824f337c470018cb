// The restore at start, the saves that keep cookies.json current and the sign-out, over the
// in-memory platform and its clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/memory/memory_platform.h"
#include "shell/cookies/capture.h"
#include "shell/cookies/cookie_state.h"
#include "shell/cookies/cookie_store.h"
#include "shell/cookies/restore.h"
#include "shell/cookies/webview_cookies.h"
#include "shell/home_url.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tray/state.h"

namespace sonalto::cookies {
namespace {

using namespace std::chrono_literals;
using platform::memory::MemoryPlatform;

// Expected expiry times are worked out from this value, so it has to match what the in-memory
// clock reads; if that start moves, the exact expiry checks below fail.
constexpr std::int64_t k_now = 1'800'000'000;  // the in-memory clock's start

// Gives a cookie that can be restored as it is: named, with a domain, and an hour from expiring.
// Tests spoil one field at a time from there. The url stays on orchard.com even when another
// domain is passed.
StoredCookie stored(std::string name, std::string value, std::string domain = ".orchard.com") {
  StoredCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  cookie.url = "https://orchard.com/";
  cookie.expiration_date = k_now + 3600;
  cookie.same_site = "lax";
  return cookie;
}

// Goes through the shell's own conversion, so a jar filled by hand holds the same form that a
// restore would put there.
platform::Cookie in_jar(std::string name, std::string value, std::string domain = ".orchard.com") {
  return webview_cookie_from_stored(stored(std::move(name), std::move(value), std::move(domain)));
}

// Each test gets its own temporary folder, platform and app, with the window "main" that the
// restore, the saves and the sign-out work on. Nothing here waits in real time: sleeps add up in
// platform->slept, and the tests compare that sum exactly.
class Persistence : public ::testing::Test {
 protected:
  // The body runs before any member is destroyed, so the platform is reset while the app and the
  // folder still exist.
  ~Persistence() override { platform->reset(); }
  // The data folder is named but not created. Saves have to make it themselves, and a test that
  // writes a file there directly must create it first.
  Persistence() : platform(std::make_shared<MemoryPlatform>()), app(platform) {
    platform->data_dir = temp.path() / "data";

    platform::WebviewWindowSpec spec;
    spec.label = "main";
    // A constructor cannot use ASSERT_TRUE, which returns from the function it is in, so a failure
    // here is reported and the test still runs.
    EXPECT_TRUE(platform->create_webview_window(spec));
  }

  std::filesystem::path file() { return platform->data_dir / "cookies.json"; }
  // The assertion leaves only this helper: after a failed write the calling test goes on, with a
  // failure already recorded.
  void store(const std::vector<StoredCookie>& cookies) {
    ASSERT_TRUE(save_stored_cookies(file(), cookies));
  }
  std::vector<std::string> navigations() { return platform->window("main").navigations; }

  // Runs the restore worker to its end and returns what it wrote to standard error.
  std::string restore() {
    ::testing::internal::CaptureStderr();
    // Capture has to begin before this call and end after the run, or part of the log would be
    // lost. The poll that follows the restore does not get to sleep here, as the exact totals in
    // slept show: one wait of its own would add 5 s.
    start_cookie_restore(app, "main", *url::parse("https://music.orchard.com"));
    platform->run_until_idle();
    return ::testing::internal::GetCapturedStderr();
  }

  // Members are built in this order and destroyed in reverse: the app needs the platform at
  // construction, and the folder outlives both.
  testing::TempDir temp;
  std::shared_ptr<MemoryPlatform> platform;
  App app;
};

TEST_F(Persistence, WithNothingStoredOneLookThenTheStartPageAndThePoll) {
  auto log = restore();
  EXPECT_EQ(log, "[cookies] no persisted cookies\n");
  // A missing file ends the restore after the first 50 ms wait; it is not a failure, so none of
  // the retry schedule is spent.
  EXPECT_EQ(platform->slept, 50ms);
  EXPECT_EQ(navigations().back(), "https://music.orchard.com/");
  EXPECT_EQ(platform->spawned.back(), "cookie-poll");
}

TEST_F(Persistence, AStoredSignInGoesBackBeforeTheFirstPage) {
  auto expired = stored("other", "1");
  // An expiry in the past does not drop the cookie. It goes in with a new one counted from now:
  // k_now - 10 becomes k_now + 15,552,000.
  expired.expiration_date = k_now - 10;
  expired.same_site = "None";  // case matters: this is lax
  auto none = stored("X-ORCHARD-DS-WEB-SESSION-TOKEN", "s");
  none.same_site = "no_restriction";
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), expired, none});
  auto log = restore();
  EXPECT_EQ(log,
            "[cookies] applied 3 cookies from disk\n"
            "[cookies] restored persisted Orchard cookies\n");
  // The first 50 ms pass before the attempt, as with nothing stored; the other 300 ms are added
  // when cookies go in.
  EXPECT_EQ(platform->slept, 50ms + 300ms);
  ASSERT_EQ(platform->jar.size(), 3u);
  EXPECT_EQ(platform->jar[1].expires, k_now + 15'552'000);
  EXPECT_EQ(platform->jar[1].same_site, platform::SameSite::lax);
  EXPECT_EQ(platform->jar[2].same_site, platform::SameSite::none);
  EXPECT_EQ(navigations().back(), "https://music.orchard.com/");
  // What was restored counts as saved: the first poll writes nothing.
  auto before = std::filesystem::last_write_time(file());
  // A skipped save also returns success, so only the unchanged file time shows that nothing was
  // written.
  EXPECT_TRUE(persist_cookies(app, "main"));
  EXPECT_EQ(std::filesystem::last_write_time(file()), before);
}

TEST_F(Persistence, CookiesThatCannotGoInAreRetriedOnTheScheduleThenTheStartPageLoads) {
  // One cookie lacks a name and the other a domain, so neither can be applied. Unlike a missing
  // file, a file with no usable cookie counts as a failed attempt and is tried again, ten times in
  // all.
  store({stored("", "x"), stored("y", "z", "")});
  auto log = restore();
  std::string expected;
  for (int attempt = 0; attempt < 10; ++attempt) {
    expected += "[cookies] restore retry: no cookies to apply\n";
  }
  EXPECT_EQ(log, expected);
  EXPECT_EQ(platform->slept, 31'350ms);
  EXPECT_EQ(navigations().back(), "https://music.orchard.com/");
}

TEST_F(Persistence, SomeFailuresAreReportedAndTheRestStays) {
  platform->failing_adds = {{"a", "bad"}, {"b", "worse"}};
  // Five stored less two refused leaves three applied. The log quotes one failure as an example,
  // here a, which comes before b in the file. None of these is a sign-in cookie, so the check
  // after the restore passes and there is no retry.
  store({stored("a", "1"), stored("c", "3"), stored("b", "2"), stored("d", "4"), stored("e", "5")});
  auto log = restore();
  EXPECT_EQ(log,
            "[cookies] webview2 applied 3, 2 failed (e.g. AddOrUpdateCookie a: bad)\n"
            "[cookies] applied 3 cookies from disk\n"
            "[cookies] restored persisted Orchard cookies\n");
}

TEST_F(Persistence, ASignInThatDidNotTakeIsAppliedAgain) {
  platform->failing_adds = {{"X-ORCHARD-WEBAUTH-TOKEN", "refused"}};
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t"), stored("other", "1")});
  ::testing::internal::CaptureStderr();
  // This is a single attempt, without the retry loop around it. The cookie "other" goes in, yet
  // the attempt fails, because the file held a sign-in that the jar lacks afterwards. That error
  // is what makes the caller try again.
  EXPECT_EQ(restore_cookies(app, "main").error(), "auth cookies missing in webview after restore");
  ::testing::internal::GetCapturedStderr();
  // The pause has to be lifted on failure too: while it is set, persist_cookies reports success
  // and saves nothing.
  EXPECT_FALSE(cookie_state(app)->paused.load());
}

TEST_F(Persistence, AStalledMainThreadCostsTwentySecondsAnAttempt) {
  platform->add_hangs = true;
  store({stored("a", "1")});
  // No answer comes back from the hanging add, so the wait ends by its own limit, which passes on
  // the in-memory clock.
  EXPECT_EQ(restore_cookies(app, "main").error(), "cookie set wait: timed out waiting on channel");
  EXPECT_EQ(platform->slept, 20s);
  EXPECT_FALSE(cookie_state(app)->paused.load());
}

TEST_F(Persistence, ReadsOnlyTheServiceCookiesInStoredForm) {
  platform::Cookie session = in_jar("sid", "v", "www.orchardcloud.com");
  // A session cookie has no expiry, and this one has no same-site value either. The stored form
  // needs both, so the read fills in k_now + 15,552,000 and "lax".
  session.expires.reset();
  session.same_site = platform::SameSite::unset;
  platform->jar = {session, in_jar("ads", "x", ".tracker.example")};
  auto read = read_webview_cookies(app, "main");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  // The address is made from the cookie's own domain; the orchard.com address that stored() set
  // does not survive the trip through the jar.
  EXPECT_EQ((*read)[0].url, "https://www.orchardcloud.com/");
  EXPECT_EQ((*read)[0].expiration_date, k_now + 15'552'000);
  EXPECT_EQ((*read)[0].same_site, "lax");
  platform->list_error = "the jar is gone";
  EXPECT_EQ(read_webview_cookies(app, "main").error(), "cookies(): the jar is gone");
}

TEST_F(Persistence, SavesOnlyWhenTheSetChangesAndNeverOverASignIn) {
  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"), in_jar("pref", "1")};
  ASSERT_TRUE(persist_cookies(app, "main"));
  auto first = files::read_file(file());
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("\"value\": \"t\""), std::string::npos);
  // Cookies are credentials, so the file and the folder that the save created must be open to
  // their owner alone.
  struct stat status {};
  ASSERT_EQ(::stat(file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(platform->data_dir.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // Unchanged: nothing is written, however often.
  std::filesystem::remove(file());
  // With the file gone, any write would bring it back. The comparison is therefore with the set
  // remembered from the last save, not with what is on disk.
  for (int poll = 0; poll < 3; ++poll)
    ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A changed value is written.
  platform->jar[1].value = "2";
  ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_NE(files::read_file(file())->find("\"value\": \"2\""), std::string::npos);

  // Signed out in the page: the stored sign-in stays.
  platform->jar = {in_jar("pref", "3")};
  // The jar differs from the last save, so this is not the unchanged case: the stored sign-in is
  // kept because the new set has none.
  ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_NE(files::read_file(file())->find("X-ORCHARD-WEBAUTH-TOKEN"), std::string::npos);

  // While cookies are being put back, nothing is saved.
  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "new")};
  cookie_state(app)->paused = true;
  // The jar now holds a changed sign-in, which would be saved at once but for the pause.
  ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_EQ(files::read_file(file())->find("\"new\""), std::string::npos);
}

// A stored file that cannot be read may hold the sign-in: a jar without one leaves it alone, a
// jar with one keeps it aside before taking its place.
TEST_F(Persistence, AnUnreadableStoreIsNeverLostToASave) {
  // The array is cut off after its first entry, so it does not parse although the sign-in can be
  // seen in it. It is written directly because store() can only produce a well-formed file.
  const std::string unreadable = R"([{"name": "X-ORCHARD-WEBAUTH-TOKEN", "value": "t"}, )";
  std::filesystem::create_directories(platform->data_dir);
  ASSERT_TRUE(files::write_file_atomically(file(), unreadable, 0600));
  platform->jar = {in_jar("pref", "1")};
  for (int poll = 0; poll < 3; ++poll)
    ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_EQ(*files::read_file(file()), unreadable);
  EXPECT_FALSE(std::filesystem::exists(platform->data_dir / "cookies.json.broken"));

  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "new"), in_jar("pref", "1")};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(persist_cookies(app, "main"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[cookies] kept an unusable cookies.json (not a cookie file) as cookies.json.broken\n");
  // The old bytes are kept exactly, and the new file holds just the two cookies of the jar;
  // nothing is merged from the broken one.
  EXPECT_EQ(*files::read_file(platform->data_dir / "cookies.json.broken"), unreadable);
  auto stored_now = load_stored_cookies(file());
  ASSERT_TRUE(stored_now);
  EXPECT_EQ(stored_now->size(), 2u);
}

// A write that fails (a full disk) is tried again by the next save, though nothing changed.
TEST_F(Persistence, AFailedSaveIsRetried) {
  std::filesystem::create_directories(platform->data_dir);
  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  std::expected<void, std::string> saved;
  // The cookie's JSON is longer than 16 bytes, so the write of the temporary file fails, before
  // anything takes the place of cookies.json.
  sonalto::testing::with_file_size_limit(16, [&] { saved = persist_cookies(app, "main"); });
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write tmp: ")) << saved.error();
  EXPECT_FALSE(std::filesystem::exists(file()));

  // The jar is the same as before. Had the failed save been remembered as done, this one would be
  // skipped as unchanged and the sign-in would stay unsaved.
  ASSERT_TRUE(persist_cookies(app, "main"));
  auto stored_now = load_stored_cookies(file());
  ASSERT_TRUE(stored_now);
  EXPECT_EQ((*stored_now)[0].value, "t");
}

TEST_F(Persistence, ThePollSavesEveryFiveSecondsUntilTheProgramQuits) {
  ASSERT_TRUE(tray::create_tray_base_state(app, {}));
  platform->held_threads.erase("cookie-poll");
  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t")};
  // Set before the poll starts, so its loop waits once, sees the flag and leaves before saving.
  // The jar holds a sign-in, so a save would have created the file.
  app.state<tray::QuitFlag>()->value = true;
  start_cookie_poll(app, "main");
  platform->run_until_idle();  // one wait, then the flag ends it
  EXPECT_EQ(platform->slept, 5s);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Persistence, SignOutClearsTheJarTheFileAndThePreference) {
  std::filesystem::create_directories(platform->data_dir);
  ASSERT_TRUE(files::write_file_atomically(platform->data_dir / "settings.json",
                                           R"({"nimbusHost": "www.orchardcloud.com.cn"})", 0600));
  ASSERT_TRUE(tray::create_tray_base_state(app, {}));
  platform->jar = {in_jar("X-ORCHARD-WEBAUTH-TOKEN", "t"), in_jar("ads", "x", ".tracker.example")};
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t")});
  start_sign_out(app, *url::parse("https://www.orchardcloud.com.cn/notes"));
  platform->run_until_idle();
  // The file is emptied, not removed, so a later restore finds no sign-in in it.
  EXPECT_EQ(*files::read_file(file()), "[]");
  EXPECT_EQ(platform->deleted, 1);
  EXPECT_EQ(platform->cleared, 1);
  // The tracker's cookie is gone as well: sign-out clears the whole jar, not just the service's
  // cookies.
  EXPECT_TRUE(platform->jar.empty());
  EXPECT_EQ(files::read_file(platform->data_dir / "settings.json")->find("nimbusHost"),
            std::string::npos);
  EXPECT_EQ(navigations().back(), "https://www.orchardcloud.com.cn/notes");
  EXPECT_TRUE(platform->window("main").visible);
  // The remembered set is dropped and the pause lifted, so the next sign-in can be saved.
  EXPECT_EQ(cookie_state(app)->last_saved(), "");
  EXPECT_FALSE(cookie_state(app)->paused.load());
}

TEST_F(Persistence, ASignOutThatCannotWriteStillClearsAndGoesHome) {
  store({stored("X-ORCHARD-WEBAUTH-TOKEN", "t")});
  // The data folder's place is taken by a file: no write can succeed there.
  auto blocked = temp.path() / "blocked";
  files::write_file_atomically(blocked, "x", 0600);
  // The parent of the data folder is now a regular file, so creating the folder fails. The error
  // is logged, and clearing the webview and going home must still follow.
  platform->data_dir = blocked / "data";
  ::testing::internal::CaptureStderr();
  start_sign_out(app, *url::parse("https://music.orchard.com"));
  platform->run_until_idle();
  auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("[cookies] sign out: mkdir: ")) << log;
  EXPECT_EQ(platform->cleared, 1);
  EXPECT_EQ(navigations().back(), "https://music.orchard.com/");
}

}  // namespace
}  // namespace sonalto::cookies
