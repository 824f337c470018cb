/*
 * The tests check the saved form of the listens waiting to be sent, and the limit on how many may
 * wait. A queue is written as text and read back equal, while damaged text is refused as a whole
 * with an error that says where it went wrong. Adding to a full queue removes from the front,
 * where the oldest listens are.
 */
#include "scrobble/queue_file.h"

#include <gtest/gtest.h>

namespace sonalto::scrobble {
namespace {

TEST(QueueFile, ReadsBackWhatItWrote) {
  // The second listen tries quotes, letters outside ASCII, an empty album and a length of 0.
  std::deque<Listen> listens = {{1'800'000'000, "Band", "Song", "Album", 200'000},
                                {1'800'000'300, "Ünïcode \"Band\"", "Other", "", 0}};
  auto read = parse_queue(serialize_queue(listens));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, listens);
  auto empty = parse_queue(serialize_queue({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(QueueFile, RefusesWhatIsNoQueue) {
  // Each text is paired with a piece of the error it must give. One bad entry refuses the whole
  // queue, and entries are numbered from 0, so a bad second one is "listen 1".
  const std::pair<const char*, const char*> cases[] = {
      {"", "at line 1"},
      {"[]", "no \"listens\" list"},
      {R"({"listens": {}})", "no \"listens\" list"},
      {R"({"listens": [{"artist": "A", "track": "T"}]})", "listen 0: no \"listenedAt\" time"},
      {R"({"listens": [{"listenedAt": -1, "artist": "A", "track": "T"}]})", "no \"listenedAt\""},
      {R"({"listens": [{"listenedAt": 1.5, "artist": "A", "track": "T"}]})", "no \"listenedAt\""},
      {R"({"listens": [{"listenedAt": 1, "track": "T"}]})", "listen 0: no \"artist\""},
      {R"({"listens": [{"listenedAt": 1, "artist": "A", "track": ""}]})", "no \"track\""},
      {R"({"listens": [{"listenedAt": 1, "artist": "A", "track": "T"}, 7]})", "listen 1:"},
      {R"({"listens": [{"listenedAt": 1, "artist": "A", "track": "T", "durationMs": "x"}]})",
       "\"durationMs\" is no length"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto read = parse_queue(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(error), std::string::npos) << read.error();
  }
}

TEST(QueueFile, TheBoundDropsTheOldestFirst) {
  std::deque<Listen> queue;
  std::size_t dropped = 0;
  for (std::int64_t at = 1; at <= 5; ++at)
    dropped += push_bounded(queue, {at, "A", "T", "", 0}, 3);
  // The fourth and fifth pushes each drop one listen, which leaves 3, 4 and 5.
  EXPECT_EQ(dropped, 2u);
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.front().listened_at, 3);
  EXPECT_EQ(queue.back().listened_at, 5);
}

}  // namespace
}  // namespace sonalto::scrobble
