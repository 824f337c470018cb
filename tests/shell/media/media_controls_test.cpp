// The media controls over the in-memory platform: what becomes of a desktop's request that the
// page does not carry out.
#include "shell/media/media_controls.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace sonalto::shell::media {
namespace {

using namespace std::chrono_literals;

// A playing page under the controls, with the page's answers to its actions queued.
struct Playing {
  explicit Playing(const std::vector<std::expected<bool, std::string>>& answers) {
    EXPECT_TRUE(controls.start("Sonalto", "sonalto"));
    controls.on_page_report(*json::parse(R"({"media":true,"paused":false})"));
    window.truth_replies.assign(answers.begin(), answers.end());
  }
  ~Playing() { loop.reset(); }

  void press_play_pause() {
    platform::PlayerRequest request;
    request.kind = platform::PlayerRequest::Kind::play_pause;
    media.player->request(request);
    loop.run_for(0ms);
  }

  platform::memory::MemoryEventLoop loop;
  platform::memory::MemoryMedia media;
  platform::memory::MemoryWindow window{loop, {}};
  MediaControls controls{loop, media, window, [] {}};
};

TEST(MediaControls, AnActionThePageFailedIsLoggedOnceAndOneItHadNoPlayerForIsNot) {
  using Answer = std::expected<bool, std::string>;
  struct Case {
    std::vector<Answer> answers;
    std::string logged;
  };
  const Case cases[] = {
      {{true, false, true}, ""},
      {{std::unexpected(std::string("the page's process ended")), true,
        std::unexpected(std::string("the page went away"))},
       "[media] the page did not take the action: the page's process ended\n"},
  };
  for (const auto& c : cases) {
    Playing playing(c.answers);
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < c.answers.size(); ++i)
      playing.press_play_pause();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
    EXPECT_EQ(playing.window.scripts.size(), c.answers.size());
  }
}

}  // namespace
}  // namespace sonalto::shell::media
