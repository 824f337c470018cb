// What our scripts post on the private channel, read as the untrusted text it is.
#include "shell/page_channel.h"

#include <gtest/gtest.h>

namespace sonalto::shell {
namespace {

using namespace std::chrono_literals;

// Letter case, a trailing space or a list around the name is enough to refuse a command, while the
// order of the keys does not matter.
TEST(PageChannel, CommandsAreOnlyTheFourExactNames) {
  const std::pair<std::string_view, std::optional<ChromeCommand>> cases[] = {
      {R"({"type":"command","command":"minimize"})", ChromeCommand::minimize},
      {R"({"type":"command","command":"maximize"})", ChromeCommand::maximize},
      {R"({"type":"command","command":"close"})", ChromeCommand::close},
      {R"({"type":"command","command":"refresh"})", ChromeCommand::refresh},
      {R"({"command":"close","type":"command"})", ChromeCommand::close},
      {R"({"type":"command","command":"Close"})", std::nullopt},
      {R"({"type":"command","command":"close "})", std::nullopt},
      {R"({"type":"command","command":["close"]})", std::nullopt},
      {R"({"type":"command"})", std::nullopt},
      {R"({"type":"Command","command":"close"})", std::nullopt},
      {R"({"command":"close"})", std::nullopt},
      {R"(["command","close"])", std::nullopt},
      {R"("close")", std::nullopt},
      {"https://music.orchard.com/__nimbus_win_chrome__/close", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    auto message = parse_page_message(text);
    if (!expected) {
      // Either outcome will do here, a refused message or one of another kind, as long as no
      // command comes out.
      EXPECT_FALSE(message && std::holds_alternative<ChromeCommand>(*message));
      continue;
    }
    ASSERT_TRUE(message) << message.error();
    ASSERT_TRUE(std::holds_alternative<ChromeCommand>(*message));
    EXPECT_EQ(std::get<ChromeCommand>(*message), *expected);
  }
}

TEST(PageChannel, MediaReportsCarryTheirStateObjectAndNothingElse) {
  auto report = parse_page_message(R"({"type":"media","state":{"media":true,"paused":false}})");
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(std::holds_alternative<MediaReport>(*report));
  EXPECT_EQ(std::get<MediaReport>(*report).state["paused"], false);

  // The state has to be an object; a missing one, a string or a list costs the whole message.
  for (std::string_view refused : {R"({"type":"media"})", R"({"type":"media","state":"x"})",
                                   R"({"type":"media","state":[1]})"}) {
    EXPECT_FALSE(parse_page_message(refused)) << refused;
  }
  // The page's report goes inside the message as the page wrote it: what it adds after its
  // state cannot make the message another kind, and a key it repeats inside the state is its own.
  auto forged =
      parse_page_message(R"({"type":"media","state":{},"type":"command","command":"close"})");
  // A parser that let the later "type" win would read this as a command to close the window, so a
  // second one refuses the message. A stray "command" given once, as below, is harmless because
  // the type alone picks the kind.
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), R"(a page message that is not JSON: "type" given twice)");
  auto extra = parse_page_message(R"({"type":"media","state":{},"command":"close"})");
  ASSERT_TRUE(extra && std::holds_alternative<MediaReport>(*extra));
  auto repeated = parse_page_message(R"({"type":"media","state":{"paused":true,"paused":false}})");
  ASSERT_TRUE(repeated && std::holds_alternative<MediaReport>(*repeated));
  // Inside the state the last value of a repeated key counts, here false.
  EXPECT_EQ(std::get<MediaReport>(*repeated).state["paused"], false);

  // The title alone is as long as the limit, so the text around it takes the message past it
  // whatever the limit is.
  std::string huge =
      R"({"type":"media","state":{"title":")" + std::string(k_max_page_message, 'a') + R"("}})";
  auto refused = parse_page_message(huge);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("bytes"), std::string::npos);
}

TEST(PageChannel, AKeySystemRequestKeepsOnlyANameThatReadsAsOne) {
  // There are three outcomes: the name is kept, the message is accepted with the name emptied, or
  // the message is refused because the name is absent or not a string. The "\n" in the raw literal
  // is a JSON escape, so the parser turns it into a real line break, and that name is emptied.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha"})", "com.widevine.alpha"},
      {R"({"type":"keySystem","keySystem":"org.w3.clearkey"})", "org.w3.clearkey"},
      {R"({"type":"keySystem","keySystem":"com.microsoft.playready.recommendation.3000"})",
       "com.microsoft.playready.recommendation.3000"},
      {R"({"type":"keySystem","keySystem":"x\n[updater] installed"})", ""},
      {R"({"type":"keySystem","keySystem":"com.apple.fps 1_0"})", ""},
      {R"({"type":"keySystem","keySystem":""})", ""},
      {R"({"type":"keySystem","keySystem":"é.example"})", ""},
      {R"({"type":"keySystem"})", std::nullopt},
      {R"({"type":"keySystem","keySystem":7})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    auto message = parse_page_message(text);
    if (!expected) {
      EXPECT_FALSE(message);
      continue;
    }
    ASSERT_TRUE(message) << message.error();
    ASSERT_TRUE(std::holds_alternative<KeySystemRequest>(*message));
    EXPECT_EQ(std::get<KeySystemRequest>(*message).key_system, *expected);
  }
  // Made of plain letters, so it is not an odd character that empties this name; the message still
  // counts as a request.
  std::string long_name(101, 'a');
  auto message = parse_page_message(R"({"type":"keySystem","keySystem":")" + long_name + R"("})");
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<KeySystemRequest>(*message).key_system, "");
}

TEST(PageChannel, AKeySystemRequestSaysWhetherTheEngineLacksAModuleOrEncryptedMedia) {
  // Only the exact string "module" says that the engine has encrypted media and lacks just the
  // module. Leaving the key out, another word or a true all read as false.
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha","missing":"module"})", true},
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha"})", false},
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha","missing":"modules"})", false},
      {R"({"type":"keySystem","keySystem":"com.widevine.alpha","missing":true})", false},
  };
  for (const auto& [text, has_encrypted_media] : cases) {
    auto message = parse_page_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_EQ(std::get<KeySystemRequest>(*message).engine_has_encrypted_media, has_encrypted_media)
        << text;
  }
}

TEST(PageChannel, ALoneSurrogateCostsOneCharacterNotTheMessage) {
  // The repair works on the JSON text before it is parsed and writes one six-character escape over
  // another. In the fourth case the first high half has no partner and is replaced, while the
  // second keeps its pair. Backslashes are read in twos: after two of them "ud800" is plain text,
  // after three the last one starts an escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("a\ud800b")", R"("a\ufffdb")"},
      {R"("a\udc00b")", R"("a\ufffdb")"},
      {R"("\ud83c\udfb5")", R"("\ud83c\udfb5")"},  // a pair stays
      {R"("\ud83c\ud83c\udfb5")", R"("\ufffd\ud83c\udfb5")"},
      {R"("\ud800")", R"("\ufffd")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then text
      {R"("\\\ud800")", R"("\\\ufffd")"},
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud8")", R"("\ud8")"},  // too short to be an escape: the parser refuses it
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(replace_lone_surrogates(text), expected) << text;
  }
  auto message = parse_page_message(
      R"({"type":"media","state":{"metadata":{"title":"Song \ud800 One","artist":"A"}}})");
  ASSERT_TRUE(message) << message.error();
  const auto& state = std::get<MediaReport>(*message).state;
  // The three bytes are U+FFFD in UTF-8. The words around the broken character and the artist
  // beside it come through untouched.
  EXPECT_EQ(state["metadata"]["title"], "Song \xEF\xBF\xBD One");
  EXPECT_EQ(state["metadata"]["artist"], "A");
}

TEST(CommandPace, AFewPressesAtOnceThenOnePerSpacingWhateverTheRate) {
  CommandPace::Clock::time_point start{};
  CommandPace flood;
  int admitted = 0;
  // 1,000 commands in 5 s, as a script that got in would send them.
  for (int i = 0; i < 1000; ++i)
    admitted += flood.admit(start + i * 5ms) ? 1 : 0;
  // A new pace starts with a full burst and then earns one command per spacing. The last of the
  // 1,000 comes at 4,995 ms, just before the one due at 5 s, hence the minus one.
  EXPECT_EQ(admitted, k_command_burst + 5s / k_command_spacing - 1);

  // Presses the engine hands over together all count; the burst then refills.
  CommandPace person;
  // All within a few milliseconds, which uses up the burst; the press at 10 ms then finds nothing
  // left. One spacing later a single press has been earned, so the one 10 ms after that is refused
  // again.
  for (int i = 0; i < k_command_burst; ++i)
    EXPECT_TRUE(person.admit(start + i * 1ms)) << i;
  EXPECT_FALSE(person.admit(start + 10ms));
  EXPECT_TRUE(person.admit(start + 10ms + k_command_spacing));
  EXPECT_FALSE(person.admit(start + 20ms + k_command_spacing));
  // These presses share one instant, so they pass only if the idle minute has filled the burst up
  // completely.
  for (int i = 0; i < k_command_burst; ++i)
    EXPECT_TRUE(person.admit(start + 1min)) << i;
}

}  // namespace
}  // namespace sonalto::shell
