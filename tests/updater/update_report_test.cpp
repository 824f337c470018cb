// What the updater tells the user of each outcome, over the in-memory loop,
// HTTP and desktop.
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace sonalto::updater {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view k_endpoint = "https://updates.example/latest.json";

// Splices the version between two raw string literals, so serving another version changes nothing
// else in the JSON. It goes in unescaped and must hold no quote or backslash.
std::string manifest(std::string_view version) {
  return R"({"version": ")" + std::string(version) +
         R"(", "platforms": {"linux-x86_64": {"url": "https://updates.example/sonalto",
             "signature": "c2ln"}}})";
}

class UpdateReport : public ::testing::Test {
 protected:
  UpdateReport() {
    loop.held_threads.clear();
    desktop.executable = "/opt/sonalto/sonalto";
  }
  // The body runs before the members are destroyed, so the loop is reset while the updater, the
  // desktop and the HTTP side still exist.
  ~UpdateReport() override { loop.reset(); }

  void serve(std::string_view version) {
    http.web[std::string(k_endpoint)] = platform::HttpResponse{200, manifest(version), {}};
  }

  platform::memory::MemoryEventLoop loop;
  platform::memory::MemoryHttp http;
  platform::memory::MemoryDesktop desktop;
  // Counts calls of the hook handed to the updater. The hook drops the function it receives
  // without calling it.
  int before_restart = 0;
  // A development build: a found release is only reported.
  Updater updater{
      loop, http, desktop,
      UpdaterSettings{"Sonalto", "2.0.6", {std::string(k_endpoint)}, "", "/nonexistent", false},
      [this](std::function<void()>) { ++before_restart; }};
};

TEST_F(UpdateReport, TheUserIsToldOfEveryOutcomeTheSchedulePassesInSilence) {
  serve("2.0.7");
  ::testing::internal::CaptureStderr();
  updater.start_periodic_checks();
  // Zero time is enough for the first scheduled check: it makes one request and, though 2.0.7 is
  // newer than 2.0.6, shows no message.
  loop.run_for(0ms);
  EXPECT_EQ(http.requests.size(), 1u);
  EXPECT_TRUE(desktop.messages.empty());
  EXPECT_EQ(http.requests[0].accept, "application/json");
  EXPECT_EQ(http.requests[0].user_agent, "sonalto-updater/2.0.6");

  updater.check_now();
  loop.run_for(0ms);
  EXPECT_EQ(desktop.messages,
            (Messages{{"Sonalto — Update Available",
                       "Version 2.0.7 is available (you have 2.0.6).\n\nInstall a release build "
                       "to apply updates."}}));

  // A day later the schedule looks again, and again says nothing.
  http.web.clear();
  // With no answer left for the endpoint this check fails. The three requests are the first check,
  // check_now and this one; the single message is still the one from check_now.
  loop.run_for(k_check_interval);
  auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(http.requests.size(), 3u);
  EXPECT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(before_restart, 0);
  EXPECT_NE(log.find("[updater] found 2.0.6 -> 2.0.7\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[updater] check failed: "), std::string::npos) << log;
}

TEST_F(UpdateReport, AHostThatRefusesKeepsTheChecksTextAndTheLogSaysTheStatus) {
  // `answer` is a response or a transport error; `logged` is the whole text expected after "check
  // failed: ".
  struct Case {
    std::expected<platform::HttpResponse, std::string> answer;
    std::string logged;
  };
  const std::string no_manifest = "Could not fetch a valid release JSON from the remote";
  const Case cases[] = {
      {platform::HttpResponse{404, "gone", {}},
       no_manifest + " (the release host answered HTTP 404)"},
      {platform::HttpResponse{503, "", {}}, no_manifest + " (the release host answered HTTP 503)"},
      {std::unexpected(std::string("timed out after 30 s")), "timed out after 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    http.web[std::string(k_endpoint)] = c.answer;
    // The cases share one fixture, so the previous message must go before the list is compared
    // with exactly one entry.
    desktop.messages.clear();
    ::testing::internal::CaptureStderr();
    updater.check_now();
    loop.run_for(0ms);
    auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[updater] check failed: " + c.logged + "\n");
    // For a 404 the log ends with the status in brackets and the message leaves it out; a
    // transport error reads the same in both.
    const std::string shown = c.answer ? no_manifest : c.answer.error();
    EXPECT_EQ(
        desktop.messages,
        (Messages{{"Sonalto — Check for Updates", "Could not check for updates.\n\n" + shown}}));
  }
}

}  // namespace
}  // namespace sonalto::updater
