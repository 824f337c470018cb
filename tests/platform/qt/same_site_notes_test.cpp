// The SameSite notes live with their cookies, within bounds.
#include "platform/qt/same_site_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonalto::platform::qt {
namespace {

using Key = SameSiteNotes::Key;

// Keys differ in the cookie's name alone, so two numbers make two cookies of the same domain and
// path. Negative numbers work too: key(-1) is "c-1", clear of the range the loops below run
// through.
Key key(int n) {
  return {"c" + std::to_string(n), ".example.com", "/"};
}

TEST(SameSiteNotes, ANoteLivesWithItsCookie) {
  enum class Step { note_held, note_unheld, held, released, forget, clear };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<SameSite> rule;
  };
  // Releasing a cookie doesn't drop its note, because a store that replaces a cookie releases the
  // old one before it holds the new one. Forgetting and clearing do drop it, even when the release
  // came first.
  const Case cases[] = {
      {"noted for a cookie the store holds", {Step::note_held}, SameSite::strict},
      {"the store replaces the cookie",
       {Step::note_held, Step::released, Step::held},
       SameSite::strict},
      {"the page reads it before the store announces it",
       {Step::note_unheld, Step::held},
       SameSite::strict},
      {"the store says it is gone", {Step::note_held, Step::released}, SameSite::strict},
      {"deleted", {Step::note_held, Step::forget}, std::nullopt},
      {"deleted after the store let it go",
       {Step::note_held, Step::released, Step::forget},
       std::nullopt},
      {"the jar cleared", {Step::note_held, Step::clear}, std::nullopt},
      {"never noted", {Step::held, Step::released}, std::nullopt},
  };
  for (const auto& c : cases) {
    SameSiteNotes notes;
    for (Step step : c.steps) {
      switch (step) {
        case Step::note_held:
          notes.note(key(1), SameSite::strict, true);
          break;
        case Step::note_unheld:
          notes.note(key(1), SameSite::strict, false);
          break;
        case Step::held:
          notes.held(key(1));
          break;
        case Step::released:
          notes.released(key(1));
          break;
        case Step::forget:
          notes.forget(key(1));
          break;
        case Step::clear:
          notes.clear();
          break;
      }
    }
    EXPECT_EQ(notes.find(key(1)), c.rule) << c.what;
  }
}

TEST(SameSiteNotes, CookiesThatComeAndGoLeaveABoundedFew) {
  constexpr int k_cookies = 20'000;
  SameSiteNotes notes;
  notes.note(key(-1), SameSite::lax, true);  // one the store keeps all along
  for (int n = 0; n < k_cookies; ++n) {
    // Even cookies are noted as held and odd ones as not held, yet after released() both kinds
    // count towards the same bound. The last one, 19999, is odd.
    notes.note(key(n), SameSite::none, n % 2 == 0);
    notes.released(key(n));
  }
  // The bound covers notes whose cookie the store doesn't hold. The held key(-1) comes on top of
  // it, hence the one extra.
  EXPECT_EQ(notes.size(), SameSiteNotes::k_max_waiting + 1);
  EXPECT_EQ(notes.find(key(-1)), SameSite::lax);
  // The latest to go are the ones kept, and a cookie back in the store stays noted.
  EXPECT_EQ(notes.find(key(k_cookies - 1)), SameSite::none);
  EXPECT_EQ(notes.find(key(0)), std::nullopt);
  // Holding this cookie again takes its note out of the bounded group. The new notes below fill
  // the freed place and push out older waiting ones but not this one, so two held notes now come
  // on top of the bound.
  notes.held(key(k_cookies - 1));
  for (int n = 0; n < 1000; ++n) {
    notes.note(key(k_cookies + n), SameSite::none, false);
  }
  EXPECT_EQ(notes.find(key(k_cookies - 1)), SameSite::none);
  EXPECT_EQ(notes.size(), SameSiteNotes::k_max_waiting + 2);
}

}  // namespace
}  // namespace sonalto::platform::qt
