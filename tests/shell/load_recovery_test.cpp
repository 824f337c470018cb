/*
 * Checks how the shell reacts when a page of the service fails to load, gets no answer or loses
 * its process. The plain tests cover the parts: a failure becomes a reason and a retry rule, these
 * become an error page address, and a pace bounds the reloads after an ended process. The fixture
 * then joins the parts on an in-memory loop: a test feeds in load starts, failures, finished pages
 * and process ends, runs the loop for a chosen span, and reads which pages were shown and when the
 * load was tried again.
 */
#include "shell/load_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;
using platform::LoadFailure;
using platform::LoadFailureKind;

constexpr std::string_view k_home = "https://music.orchard.com/";

// Puts the kind first so that a case can leave out the address and the status; the struct itself
// takes the address first. A status of 0 stands for a failure without an HTTP answer.
LoadFailure failure(LoadFailureKind kind, std::string url = std::string(k_home), int status = 0) {
  return {std::move(url), kind, status, "detail"};
}

TEST(LoadFailurePlan, EachFailureGetsItsPageAndRetryRule) {
  struct Case {
    LoadFailure failure;
    std::string reason;
    bool retry;
  };
  // An empty reason means that no error page is due. Two HTTP failures differ by their status
  // alone: 503 is told and retried, 404 is left as it is.
  const Case cases[] = {
      {failure(LoadFailureKind::name_not_resolved), "name", true},
      {failure(LoadFailureKind::refused), "refused", true},
      {failure(LoadFailureKind::unreachable), "unreachable", true},
      {failure(LoadFailureKind::timed_out), "timeout", true},
      {failure(LoadFailureKind::http_status, std::string(k_home), 503), "server", true},
      {failure(LoadFailureKind::other), "other", true},
      // Never passed over, and not tried again on a timer.
      {failure(LoadFailureKind::certificate), "certificate", false},
      // Nothing failed: another load took the place of this one.
      {failure(LoadFailureKind::cancelled), "", false},
      // Not a server failure.
      {failure(LoadFailureKind::http_status, std::string(k_home), 404), "", false},
      // The program's own pages never lead to an error page: no loop.
      {failure(LoadFailureKind::other, "sonalto://app/error.html?reason=name"), "", false},
      {failure(LoadFailureKind::refused, "sonalto://app/index.html"), "", false},
  };
  for (const auto& c : cases) {
    auto plan = plan_load_failure(c.failure, "sonalto");
    EXPECT_EQ(plan.reason, c.reason) << c.failure.url << " " << static_cast<int>(c.failure.kind);
    EXPECT_EQ(plan.retry_by_itself, c.retry) << c.reason;
  }
}

// Attempts count from zero: attempt 3 waits 2 s doubled three times, 16 s, and attempt 4 would
// reach 32 s but is held at 30 s.
TEST(LoadFailurePlan, BackOffDoublesFromTwoSecondsToThirty) {
  std::vector<std::chrono::milliseconds> delays;
  for (std::size_t attempt = 0; attempt < 8; ++attempt)
    delays.push_back(retry_delay(attempt));
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s, 30s}));
  // Doubling 1000 times would overflow the duration, so a very high attempt must still land on the
  // cap.
  EXPECT_EQ(retry_delay(1000), 30s);
}

// The page is given the host alone, without the path and query of the failed address. The status
// appears for the HTTP failure and retry=1 for a failure tried again by itself, so the certificate
// page carries neither.
TEST(LoadFailurePlan, TheErrorPageNamesTheReasonTheHostAndTheStatus) {
  auto server = failure(LoadFailureKind::http_status, "https://www.orchardcloud.com/x?y=1", 502);
  EXPECT_EQ(error_page_url("sonalto", plan_load_failure(server, "sonalto"), server),
            "sonalto://app/error.html?reason=server&host=www.orchardcloud.com&status=502&retry=1");
  auto tls = failure(LoadFailureKind::certificate);
  EXPECT_EQ(error_page_url("sonalto", plan_load_failure(tls, "sonalto"), tls),
            "sonalto://app/error.html?reason=certificate&host=music.orchard.com");
}

TEST(PageRestarts, ThreeFitInAnyMinuteAndOldOnesAgeOut) {
  struct Case {
    std::chrono::seconds at;  // since the first restart
    bool admitted;
  };
  // Refused restarts take no place in the minute. At 60 s the one from 0 s no longer counts, which
  // leaves 10 s and 20 s and so room for a third; had the refusals at 30 s and 59 s counted, this
  // one would be refused too. At 81 s the minute holds 60 s, 70 s and 80 s.
  const Case cases[] = {
      {0s, true},   {10s, true}, {20s, true}, {30s, false},  // a fourth within the minute
      {59s, false}, {60s, true},                             // the first aged out
      {61s, false}, {70s, true}, {80s, true}, {81s, false},
  };
  RestartPace pace;
  std::chrono::steady_clock::time_point start{1h};
  for (const auto& c : cases)
    EXPECT_EQ(pace.admit(start + c.at), c.admitted) << c.at.count() << " s";
}

// The flag says whether the page is loaded again; without it the line gives the limit as the
// reason and points to Try Again.
TEST(PageRestarts, TheLineSaysWhatEndedAndWhatHappensNext) {
  EXPECT_EQ(process_end_log_line(platform::WebProcessEnd::crashed, true),
            "[page] the page's process ended (crashed); loading the player again");
  EXPECT_EQ(process_end_log_line(platform::WebProcessEnd::killed, true),
            "[page] the page's process ended (killed); loading the player again");
  EXPECT_EQ(process_end_log_line(platform::WebProcessEnd::out_of_memory, false),
            "[page] the page's process ended (out of memory); it ended 3 times within 60 s, so "
            "the error page waits for Try Again");
}

// Records what the recovery asks for instead of loading anything. A test that needs a retried load
// to start or finish has to report that itself.
class Recovery : public ::testing::Test {
 protected:
  Recovery()
      : recovery(loop, "sonalto",
                 {[this](const std::string& page) { shown.push_back(page); },
                  [this] {
                    // The time is noted before the failure is reported, because that report
                    // re-enters the recovery from inside its own retry callback and sets up the
                    // next wait.
                    retries.push_back(loop.now());
                    // The service is still away: the try fails at once.
                    if (fail_again) recovery.on_load_failed(failure(LoadFailureKind::refused));
                  }}) {}
  // A destructor's body runs before the members go, so the loop is reset while the recovery and
  // the vectors its callbacks write to still exist.
  ~Recovery() override { loop.reset(); }

  platform::memory::MemoryEventLoop loop;
  std::vector<std::string> shown;
  std::vector<std::chrono::steady_clock::time_point> retries;
  bool fail_again = false;
  // Declared last: it is built after the loop it holds on to and the vectors its callbacks fill,
  // and destroyed before them.
  LoadRecovery recovery;
};

TEST_F(Recovery, TriesAgainWithBackOffWhileTheServiceStaysAway) {
  auto start = loop.now();
  fail_again = true;
  recovery.on_load_failed(failure(LoadFailureKind::refused));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("sonalto://app/error.html?reason=refused"));
  // The six waits add up to 90 s. The extra second lets the sixth try run, while the seventh, due
  // at 120 s, stays out.
  loop.run_for(std::chrono::milliseconds(2s + 4s + 8s + 16s + 30s + 30s + 1s));
  std::vector<std::chrono::milliseconds> gaps;
  for (auto at : retries) {
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - start));
    // Moving the start along turns the times into the waits between tries; each try fails at once,
    // so a wait is the whole gap.
    start = at;
  }
  EXPECT_EQ(gaps, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s}));
  // The same failure again keeps the page on show without loading it anew.
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Recovery, ALoadWithNoAnswerWithinTenSecondsShowsTheErrorPageAndTriesAgain) {
  ::testing::internal::CaptureStderr();
  recovery.on_load_started(std::string(k_home));
  // The deadline counts from the start of the load: nothing may show one millisecond early, and
  // the page is there at exactly 10 s.
  loop.run_for(10s - 1ms);
  EXPECT_TRUE(shown.empty());
  loop.run_for(1ms);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "sonalto://app/error.html?reason=timeout&host=music.orchard.com&retry=1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[page] " + std::string(k_home) +
                " did not load (timeout: no answer within 10 s); trying again in 2 s\n");
  // The try again gets no answer either: the error page takes the waiting load's place anew.
  loop.run_for(2s);
  ASSERT_EQ(retries.size(), 1u);
  // The fixture's retry merely notes the time, so the second load is announced here and starts a
  // new 10 s wait.
  recovery.on_load_started(std::string(k_home));
  loop.run_for(10s);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Recovery, TheEnginesOwnTryAgainOfADroppedLoadKeepsTheFirstDeadline) {
  ::testing::internal::CaptureStderr();
  recovery.on_load_started(std::string(k_home));
  loop.run_for(10s - 5ms);
  // The engine gives up on the name server and asks for the page again.
  recovery.on_load_failed(failure(LoadFailureKind::cancelled));
  recovery.on_load_started(std::string(k_home));
  // These 5 ms complete the 10 s since the first start. If the second start renewed the wait, the
  // page would come at 19.995 s, and an engine that keeps asking again could put it off for ever.
  loop.run_for(5ms);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "sonalto://app/error.html?reason=timeout&host=music.orchard.com&retry=1");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Recovery, AnAnswerAFailureOrAnOwnPageEndsTheWaitForAnAnswer) {
  struct Case {
    const char* what;
    std::string url;
    std::function<void(LoadRecovery&)> then;
    // Error pages expected by the end, counting the one for the engine's own failure.
    std::size_t pages;
  };
  const Case cases[] = {
      {"the server answered", std::string(k_home), [](LoadRecovery& r) { r.on_response(); }, 0},
      {"the page finished", std::string(k_home),
       [](LoadRecovery& r) { r.on_page_finished(k_home); }, 0},
      {"the engine failed it first", std::string(k_home),
       [](LoadRecovery& r) { r.on_load_failed(failure(LoadFailureKind::refused)); }, 1},
      {"a page of the program's own", "sonalto://app/index.html", [](LoadRecovery&) {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    ::testing::internal::CaptureStderr();
    // Each case gets a recovery of its own with a retry that does nothing, so no failure or
    // back-off carries over; only the loop and the cleared list of pages are shared.
    LoadRecovery watched(loop, "sonalto",
                         {[this](const std::string& page) { shown.push_back(page); }, [] {}});
    watched.on_load_started(c.url);
    loop.run_for(1s);
    c.then(watched);
    // A wait still running would end 9 s into this span and add a timeout page to the count.
    loop.run_for(30s);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.size(), c.pages);
  }
}

TEST_F(Recovery, APageOfTheServiceEndsTheFailureAndTheBackOff) {
  recovery.on_load_failed(failure(LoadFailureKind::timed_out));
  // The error page finishing is no sign that the service is back, so the failure has to outlast
  // it.
  recovery.on_page_finished("sonalto://app/error.html?reason=timeout");
  EXPECT_TRUE(recovery.failing());
  recovery.on_page_finished(k_home);
  EXPECT_FALSE(recovery.failing());
  // The retry set for 2 s after the failure must be gone once the service's page has finished; a
  // minute would bring it out.
  loop.run_for(1min);
  EXPECT_TRUE(retries.empty());
  // With no failure standing there is nothing to try, and the caller is told so.
  EXPECT_FALSE(recovery.retry_now(true));
  // A later failure starts from the shortest wait and shows its page again.
  recovery.on_load_failed(failure(LoadFailureKind::timed_out));
  EXPECT_EQ(shown.size(), 2u);
  loop.run_for(2s);
  EXPECT_EQ(retries.size(), 1u);
}

TEST_F(Recovery, TheNetworkComingBackTriesAtOnceAndStartsTheBackOffAgain) {
  // The waits here are 2 s, 4 s, 8 s and 16 s, so 31 s lets each retry run before the next failure
  // is reported.
  for (int i = 0; i < 4; ++i) {
    recovery.on_load_failed(failure(LoadFailureKind::unreachable));
    loop.run_for(31s);
  }
  recovery.on_load_failed(failure(LoadFailureKind::unreachable));  // next try in 30 s
  retries.clear();
  // The true argument tries at once and also puts the back-off back to its start; the failure
  // below would otherwise wait 30 s again.
  EXPECT_TRUE(recovery.retry_now(true));
  EXPECT_EQ(retries.size(), 1u);
  recovery.on_load_failed(failure(LoadFailureKind::unreachable));
  loop.run_for(2s);
  EXPECT_EQ(retries.size(), 2u) << "the back-off did not start again from 2 s";
}

TEST_F(Recovery, ACertificateFailureWaitsForTheUserAndIsNeverPassedOver) {
  recovery.on_load_failed(failure(LoadFailureKind::certificate));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("sonalto://app/error.html?reason=certificate"));
  loop.run_for(5min);
  EXPECT_TRUE(retries.empty());
  // Try Again, the window shown or the network back: the same strict load.
  EXPECT_TRUE(recovery.retry_now(false));
  EXPECT_EQ(retries.size(), 1u);
}

TEST_F(Recovery, AnEndedPageIsLoadedAgainThenTheErrorPageWaitsForTheUser) {
  // Three ends fall at 0 s, 5 s and 10 s and are answered by a reload without an error page. The
  // fourth, at 15 s, is one too many for the minute.
  for (int i = 0; i < 3; ++i) {
    recovery.on_web_process_ended(platform::WebProcessEnd::crashed);
    loop.run_for(5s);
  }
  EXPECT_EQ(retries.size(), 3u);
  EXPECT_TRUE(shown.empty());
  recovery.on_web_process_ended(platform::WebProcessEnd::crashed);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "sonalto://app/error.html?reason=crashed");
  EXPECT_TRUE(recovery.failing());
  loop.run_for(5min);
  EXPECT_EQ(retries.size(), 3u) << "tried again by itself";
  // Try Again.
  EXPECT_TRUE(recovery.retry_now(false));
  EXPECT_EQ(retries.size(), 4u);
  recovery.on_page_finished(k_home);
  // A minute on, the page is loaded again by itself.
  recovery.on_web_process_ended(platform::WebProcessEnd::out_of_memory);
  // Over five minutes have passed since the first three restarts, so they no longer count and the
  // reload comes without running the loop.
  EXPECT_EQ(retries.size(), 5u);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Recovery, ReplacedLoadsAndTheProgramsOwnPagesChangeNothing) {
  recovery.on_load_failed(failure(LoadFailureKind::cancelled));
  recovery.on_load_failed(failure(LoadFailureKind::refused, "sonalto://app/error.html"));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(recovery.failing());
  // No timer means that neither a retry nor a wait for an answer was set up by the two ignored
  // failures.
  EXPECT_EQ(loop.pending_timers(), 0u);
}

}  // namespace
}  // namespace sonalto::shell
