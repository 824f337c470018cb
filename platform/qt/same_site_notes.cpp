/*
 * Holds one rule per key in a map, and queues in a list the keys whose cookies the store does not
 * hold. A note keeps its iterator into that list, so it can leave the queue from any place without
 * a search. Each queued key has its note in the map, so the two change together.
 */
#include "platform/qt/same_site_notes.h"

namespace sonalto::platform::qt {

void SameSiteNotes::wait(Note& note, const Key& key) {
  if (note.waiting) return;
  note.waiting = waiting_.insert(waiting_.end(), key);
  // The 257th waiting key pushes out the front one. Its note is erased first, while the key is
  // still in the list to name it; the new key is at the back, so `note` stays valid.
  while (waiting_.size() > k_max_waiting) {
    notes_.erase(waiting_.front());
    waiting_.pop_front();
  }
}

void SameSiteNotes::stop_waiting(Note& note) {
  if (!note.waiting) return;
  waiting_.erase(*note.waiting);
  note.waiting.reset();
}

void SameSiteNotes::note(const Key& key, SameSite rule, bool held) {
  Note& note = notes_[key];
  note.rule = rule;
  if (held) {
    stop_waiting(note);
  } else {
    wait(note, key);
  }
}

void SameSiteNotes::held(const Key& key) {
  if (auto found = notes_.find(key); found != notes_.end()) stop_waiting(found->second);
}

void SameSiteNotes::released(const Key& key) {
  if (auto found = notes_.find(key); found != notes_.end()) wait(found->second, key);
}

void SameSiteNotes::forget(const Key& key) {
  auto found = notes_.find(key);
  if (found == notes_.end()) return;
  stop_waiting(found->second);
  notes_.erase(found);
}

void SameSiteNotes::clear() {
  notes_.clear();
  waiting_.clear();
}

std::optional<SameSite> SameSiteNotes::find(const Key& key) const {
  auto found = notes_.find(key);
  if (found == notes_.end()) return std::nullopt;
  return found->second.rule;
}

}  // namespace sonalto::platform::qt
