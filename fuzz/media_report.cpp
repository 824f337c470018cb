// The media report the page's world sends: any JSON value is refused with a message or read into
// a state whose texts, artwork and track are bounded as the desktop's controls expect.
#include "fuzz/check.h"
#include "platform/json.h"
#include "shell/media/page_media.h"

using namespace sonalto;
namespace media = sonalto::shell::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse(fuzz::text_of(data, size));
  if (!value) return 0;
  const auto page = media::parse_page_media(*value);
  if (!page) {
    fuzz::require(!page.error().empty(), "a refusal says why");
    return 0;
  }
  for (const std::string* text :
       {&page->title, &page->artist, &page->album, &page->document_title, &page->playback_state}) {
    fuzz::require(text->size() <= media::k_max_text_bytes, "a text is cut to its bound");
    fuzz::require(json::is_valid_utf8(*text), "a cut text is whole characters");
  }
  fuzz::require(page->artwork.size() <= media::k_max_artwork, "the artwork is bounded");
  bool chosen_is_offered = false;
  const std::string chosen = media::choose_artwork(page->artwork);
  for (const auto& art : page->artwork) {
    fuzz::require(art.src.size() <= media::k_max_art_url_bytes, "an artwork address is bounded");
    chosen_is_offered = chosen_is_offered || art.src == chosen;
  }
  fuzz::require(chosen.empty() || chosen_is_offered, "the chosen artwork is one the page gave");
  fuzz::require(!media::track_id(*page).empty(), "every state has a track id");
  return 0;
}
