/*
 * Delays each new track's notice until it is due, keeping only the latest track and the time of
 * the last notice.
 */
#include "shell/media/track_notice.h"

#include <algorithm>

namespace sonalto::shell::media {

std::chrono::steady_clock::time_point track_notice_due(
    std::chrono::steady_clock::time_point track_started,
    std::optional<std::chrono::steady_clock::time_point> last_notice) {
  auto due = track_started + k_track_settle;
  // Started at 10 s with the last notice at 8 s: the later of 11 s and 12 s, so 12 s.
  if (last_notice) due = std::max(due, *last_notice + k_track_notice_gap);
  return due;
}

void TrackNotices::on_new_track(TrackNotice notice) {
  waiting_ = std::move(notice);
  started_ = loop_.now();
  schedule(track_notice_due(started_, last_shown_));
}

void TrackNotices::schedule(std::chrono::steady_clock::time_point due) {
  // Rounded up, as rounding down could fire just before the due time.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - loop_.now());
  timer_ = loop_.run_after(std::max(wait, std::chrono::milliseconds(0)), [this] {
    last_shown_ = loop_.now();
    show_(waiting_);
  });
}

}  // namespace sonalto::shell::media
