// Reading what an asynchronous script reports back from the page's world.
#include "platform/qt/script_result.h"

#include <gtest/gtest.h>

namespace sonalto::platform::qt {
namespace {

TEST(ScriptResult, OnlyAWellFormedResultOfOneOfOurCallsIsRead) {
  using Outcome = std::expected<bool, std::string>;
  struct Case {
    const char* what;
    std::string_view text;
    std::optional<int> id;
    // Rows that expect a refusal can leave this default, because the loop moves on before outcomes
    // are compared.
    Outcome outcome = false;
  };
  // The id 4294967299 is 2^32 + 3: cut to 32 bits it would become 3 and pass for the answer to
  // call 3. An object with two ids is refused whole, so neither the first nor the last wins. A
  // value that isn't a boolean still answers its call, as false.
  const Case cases[] = {
      {"true", R"({"value":true,"id":3})", 3, true},
      {"false", R"({"value":false,"id":3})", 3, false},
      {"a value that is not a boolean", R"({"value":"yes","id":3})", 3, false},
      {"a thrown error", R"({"error":"TypeError: x","id":4})", 4,
       std::unexpected(std::string("TypeError: x"))},
      {"a thrown non-text", R"({"error":7,"id":4})", 4,
       std::unexpected(std::string("the script failed"))},
      {"an id past int", R"({"value":true,"id":4294967299})", std::nullopt},
      {"a negative id", R"({"value":true,"id":-1})", std::nullopt},
      {"an id that is no integer", R"({"value":true,"id":3.0})", std::nullopt},
      {"no id", R"({"value":true})", std::nullopt},
      {"an id given twice", R"({"id":3,"value":true,"id":5})", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF{\"value\":true,\"id\":3}", std::nullopt},
      {"no object", "[3]", std::nullopt},
      {"no JSON", "{", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_script_result(c.text);
    // This has to be an ASSERT because *c.id is read below: once past it, a result that was read
    // means the row has an id too.
    ASSERT_EQ(read.has_value(), c.id.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->id, *c.id) << c.what;
    EXPECT_EQ(read->outcome, c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace sonalto::platform::qt
