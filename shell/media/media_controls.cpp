#include "shell/media/media_controls.h"

#include "platform/process.h"
#include "shell/media/media_rules.h"

namespace sonalto::shell::media {
namespace {

constexpr std::string_view k_read_script =
    "var m = window.__sonaltoMedia; return m ? m.state() : null;";

}  // namespace

MediaControls::~MediaControls() {
  stop();
}

platform::Result MediaControls::start(const std::string& identity,
                                      const std::string& desktop_entry) {
  platform::PlayerSpec spec;
  spec.name = std::string(k_player_name);
  spec.identity = identity;
  spec.desktop_entry = desktop_entry;
  spec.on_request = [this, alive = std::weak_ptr(alive_)](const platform::PlayerRequest& request) {
    if (alive.lock()) on_request(request);
  };
  auto player = media_.publish_player(std::move(spec));
  if (!player) return std::unexpected(player.error());
  player_ = std::move(*player);
  player_->update(state_);
  updated_ = loop_.now();
  return {};
}

void MediaControls::stop() {
  loop_.cancel(poll_);
  loop_.cancel(follow_up_);
  poll_ = follow_up_ = 0;
  player_.reset();
  if (playing_audio_) media_.set_suspend_inhibited(false, k_inhibit_reason);
  playing_audio_ = false;
}

void MediaControls::on_playing_audio_changed(bool playing) {
  if (playing == playing_audio_) return;
  playing_audio_ = playing;
  media_.set_suspend_inhibited(playing, k_inhibit_reason);
  read_page();
  if (playing) {
    schedule_poll();
  } else {
    loop_.cancel(poll_);
    poll_ = 0;
  }
}

void MediaControls::on_page_load(platform::LoadEvent event) {
  if (event == platform::LoadEvent::started) {
    // A new page has no media until it reports some.
    ++page_;
    apply({});
    return;
  }
  read_page();
}

void MediaControls::on_request(const platform::PlayerRequest& request) {
  if (request.kind == platform::PlayerRequest::Kind::raise) return raise_();
  auto action = page_action(request, state_);
  if (!action || !window_.exists()) return;
  window_.call_async_script(page_action_script(*action), [](std::expected<bool, std::string>) {});
  read_again_after(k_after_request);
}

void MediaControls::read_again_after(std::chrono::milliseconds delay) {
  loop_.cancel(follow_up_);
  follow_up_ = loop_.run_after(delay, [this, alive = std::weak_ptr(alive_)] {
    if (!alive.lock()) return;
    follow_up_ = 0;
    read_page();
  });
}

void MediaControls::schedule_poll() {
  loop_.cancel(poll_);
  poll_ = loop_.run_after(k_poll_interval, [this, alive = std::weak_ptr(alive_)] {
    if (!alive.lock()) return;
    poll_ = 0;
    read_page();
    if (playing_audio_) schedule_poll();
  });
}

void MediaControls::read_page() {
  if (!player_ || !window_.exists()) return;
  // One read at a time; a read asked for meanwhile runs when it is back.
  if (std::exchange(reading_, true)) {
    read_again_ = true;
    return;
  }
  window_.call_async_script_json(k_read_script, [this, alive = std::weak_ptr(alive_), page = page_](
                                                    std::expected<std::string, std::string> reply) {
    if (!alive.lock()) return;
    reading_ = false;
    if (page == page_ && reply) {
      auto report = json::parse(*reply);
      auto media = report ? parse_page_media(*report)
                          : std::expected<PageMedia, std::string>(std::unexpected(""));
      apply(media ? player_state(*media) : platform::PlayerState{});
    }
    if (std::exchange(read_again_, false)) read_page();
  });
}

void MediaControls::apply(platform::PlayerState state) {
  auto now = loop_.now();
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - updated_);
  bool seeked = jumped(state_, elapsed, state);
  state_ = std::move(state);
  updated_ = now;
  if (!player_) return;
  player_->update(state_);
  if (seeked) player_->seeked(state_.position_us);
}

}  // namespace sonalto::shell::media
