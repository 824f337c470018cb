// Scrobbling to ListenBrainz: what the media controls show becomes "playing now" and listens;
// each listen goes to the queue file before it is sent and leaves it only once the server took
// it. The token lives in the desktop's keyring, never in a file. Main thread only; the requests
// run on worker threads.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/http.h"
#include "platform/media.h"
#include "platform/secret_store.h"
#include "platform/token_dialog.h"
#include "scrobble/listen_rules.h"
#include "scrobble/listenbrainz.h"
#include "scrobble/queue_file.h"

namespace sonalto::scrobble {

inline constexpr std::string_view k_secret_schema = "app.sonalto.Sonalto.Scrobbler";
inline constexpr std::string_view k_secret_attribute = "service";
inline constexpr std::string_view k_secret_service = "listenbrainz";
inline constexpr std::string_view k_secret_label = "Sonalto: ListenBrainz token";

struct ScrobblerConfig {
  std::filesystem::path data_dir;
  // The API root, or why the setting could not be used.
  std::expected<std::string, std::string> api;
  Client client;
  std::string user_agent;
};

struct ScrobblerParts {
  platform::EventLoop& loop;
  platform::Http& http;
  platform::SecretStore& secrets;
  platform::Desktop& desktop;
  platform::Dialogs& dialogs;
  // What the media controls show now, the position carried forward to now.
  std::function<platform::PlayerState()> media_now;
  // Scrobbling went on or off: the tray entry follows.
  std::function<void()> on_state_changed;
};

class Scrobbler {
 public:
  Scrobbler(ScrobblerParts parts, ScrobblerConfig config)
      : parts_(std::move(parts)), config_(std::move(config)) {}
  Scrobbler(const Scrobbler&) = delete;
  Scrobbler& operator=(const Scrobbler&) = delete;

  // Reads the queue and asks the keyring for the token; what is queued then goes out.
  void start();
  // A token is there and the server has not refused it.
  bool on() const { return mode_ == Mode::on; }
  // What the media controls show changed.
  void on_media(const platform::PlayerState& state);
  // The network came or went; back, what waits goes at once.
  void on_network(bool available);
  // The machine woke: what waits goes at once.
  void on_wake();
  // The tray entry: the dialog while off, turning it off (token and queue gone) while on.
  void toggle();

 private:
  enum class Mode { starting, on, refused, off };
  void step(const platform::PlayerState& state);
  void enqueue(Listen listen);
  bool save_queue();
  void send_playing_now(Listen listen);
  void pump();
  void on_sent(std::size_t count, SubmitOutcome outcome);
  void open_dialog();
  void check_token(const std::string& token);
  void on_checked(std::string token,
                  std::expected<std::optional<std::string>, std::string> checked);
  void set_mode(Mode mode);
  platform::SecretKey secret_key() const;
  std::filesystem::path queue_path() const { return config_.data_dir / k_queue_file; }

  ScrobblerParts parts_;
  ScrobblerConfig config_;
  Mode mode_ = Mode::starting;
  std::optional<std::string> token_;
  ListenTracker tracker_;
  platform::Timer due_timer_;
  std::deque<Listen> queue_;
  // A batch is out; how many of its listens the bound dropped meanwhile.
  bool sending_ = false;
  std::size_t dropped_in_flight_ = 0;
  int failures_ = 0;
  platform::Timer retry_timer_;
  bool network_ = true;
  // The user has been told the token was refused.
  bool told_refused_ = false;
  std::unique_ptr<platform::TokenDialog> dialog_;
  platform::CancelScope alive_;
};

}  // namespace sonalto::scrobble
