// The reader of what our scripts post on the private channel, whose text the page can shape: any
// input is refused with a message or read into one of the messages the program acts on, also
// after lone surrogate escapes are replaced.
#include "fuzz/check.h"
#include "shell/page_channel.h"

using namespace sonalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  for (const std::string& input : {std::string(text), shell::replace_lone_surrogates(text)}) {
    const auto message = shell::parse_page_message(input);
    if (!message) {
      fuzz::require(!message.error().empty(), "a refusal says why");
      continue;
    }
    fuzz::require(input.size() <= shell::k_max_page_message, "a long message is refused unread");
    if (const auto* media = std::get_if<shell::MediaReport>(&*message)) {
      fuzz::require(media->state.is_object(), "a media report carries a state object");
    }
  }
  return 0;
}
