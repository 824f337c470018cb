// The SameSite rule of each cookie the jar has heard of, which Chromium's announcements leave
// out. A note lives with its cookie: the store replaces a cookie by removing it and announcing
// the new one, so the note of a removed cookie waits among a bounded few for its return.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/cookie_jar.h"

namespace sonalto::platform::qt {

class SameSiteNotes {
 public:
  // A cookie is one per name, domain and path.
  using Key = std::tuple<std::string, std::string, std::string>;

  // How many notes of cookies the store no longer holds are kept, the oldest dropped first.
  static constexpr std::size_t k_max_waiting = 256;

  // The rule of `key`, which the store holds (`held`) or not yet.
  void note(const Key& key, SameSite rule, bool held);
  // The store announced the cookie, or said it is gone.
  void held(const Key& key);
  void released(const Key& key);
  // The cookie was deleted for good.
  void forget(const Key& key);
  void clear();

  std::optional<SameSite> find(const Key& key) const;
  std::size_t size() const { return notes_.size(); }

 private:
  struct Note {
    SameSite rule = SameSite::unset;
    // Where the note waits, while its cookie is not in the store.
    std::optional<std::list<Key>::iterator> waiting;
  };
  void wait(Note& note, const Key& key);
  void stop_waiting(Note& note);

  std::map<Key, Note> notes_;
  std::list<Key> waiting_;
};

}  // namespace sonalto::platform::qt
