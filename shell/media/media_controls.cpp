#include "shell/media/media_controls.h"

#include <utility>

#include "platform/process.h"
#include "shell/media/page_media.h"

namespace sonalto::shell::media {

MediaControls::~MediaControls() {
  stop();
}

platform::Result MediaControls::start(const std::string& identity,
                                      const std::string& desktop_entry) {
  platform::PlayerSpec spec;
  spec.name = std::string(k_player_name);
  spec.identity = identity;
  spec.desktop_entry = desktop_entry;
  // The player goes before this object does (stop, or the destructor), and its callbacks with
  // it.
  spec.on_request = [this](const platform::PlayerRequest& request) { on_request(request); };
  spec.position = [this] { return position_now(); };
  auto player = media_.publish_player(std::move(spec));
  if (!player) return std::unexpected(player.error());
  player_ = std::move(*player);
  // Restarts the clock for state_, which may have been filled by reports that came before the
  // player existed.
  updated_ = loop_.now();
  player_->update(state_);
  return {};
}

void MediaControls::stop() {
  player_.reset();
  // Released only if held, so calling stop again from the destructor does no more.
  if (playing_audio_) media_.set_suspend_inhibited(false, k_inhibit_reason);
  playing_audio_ = false;
}

std::int64_t MediaControls::position_now() {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(loop_.now() - updated_);
  return position_at(state_, elapsed);
}

void MediaControls::on_playing_audio_changed(bool playing) {
  // Repeats are dropped so that each inhibit is matched by one release.
  if (playing == playing_audio_) return;
  playing_audio_ = playing;
  media_.set_suspend_inhibited(playing, k_inhibit_reason);
}

void MediaControls::on_page_load(platform::LoadEvent event) {
  if (event == platform::LoadEvent::started) apply({});
}

void MediaControls::on_page_process_ended() {
  apply({});
}

void MediaControls::on_page_report(const json::Value& report) {
  if (outside_page_) return;
  auto page = parse_page_media(report);
  if (!page) {
    log_line("[media] " + page.error());
    return;
  }
  apply(player_state(*page));
}

void MediaControls::on_request(const platform::PlayerRequest& request) {
  if (request.kind == platform::PlayerRequest::Kind::raise) return raise_();
  auto now_state = state_;
  now_state.position_us = position_now();
  auto action = page_action(request, now_state);
  if (!action || !window_.exists()) return;
  // What the page then does comes back as its next report; false only says it had no player
  // for the action, which that report shows too. A script that failed is worth a line, once:
  // a page that breaks it breaks every press.
  platform::Window::TruthDone done =
      [told = told_action_failed_](std::expected<bool, std::string> result) {
        if (result || std::exchange(*told, true)) return;
        log_line("[media] the page did not take the action: " + result.error());
      };
  if (watch_) done = watch_(std::move(done));
  window_.call_async_script(page_action_script(*action), std::move(done));
}

void MediaControls::apply(platform::PlayerState state) {
  auto now = loop_.now();
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - updated_);
  // Has to be worked out before state_ and updated_ are overwritten, since it compares the new
  // position with where the old state would have got to.
  bool seeked = jumped(state_, elapsed, state);
  auto before = std::exchange(state_, std::move(state));
  updated_ = now;
  if (changed_ && !(before == state_)) changed_(before, state_);
  // The state is kept and the listener told even without a player, before start or after stop.
  if (!player_) return;
  player_->update(state_);
  if (seeked) player_->seeked(state_.position_us);
}

}  // namespace sonalto::shell::media
