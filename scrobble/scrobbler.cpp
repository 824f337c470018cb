/*
 * Turns player states into listens, keeps them in a bounded queue mirrored to disk, and submits
 * them in batches from worker threads. A listen found by step goes through enqueue into the queue
 * file and then to pump, which has one batch out at a time; the answer comes back to on_sent on
 * the main thread, which erases the batch, sets a retry or stops. Mode::on implies that both the
 * API root and token_ are set, and the sending code dereferences them on that ground. Workers
 * carry their own copies and touch the object only through tasks posted to the main thread, after
 * checking alive.
 */
#include "scrobble/scrobbler.h"

#include <algorithm>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"
#include "scrobble/queue_file.h"

namespace sonalto::scrobble {
namespace {

constexpr std::string_view k_dialog_title = "Scrobble to ListenBrainz";
constexpr std::string_view k_dialog_text =
    "Sonalto records what you play on ListenBrainz. Paste your user token, which you find on "
    "your ListenBrainz settings page:";
constexpr std::string_view k_dialog_button = "Check Token";
constexpr std::string_view k_refused_title = "ListenBrainz refused the token";
constexpr std::string_view k_refused_body =
    "Scrobbling has stopped; the listens not sent yet are kept. Give a new token with "
    "\"Scrobble to ListenBrainz\u2026\" in the tray menu.";

void log(const std::string& line) {
  log_line("[scrobble] " + line);
}

std::string listens(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " listen" : " listens");
}

}  // namespace

// Lookup, store and clear share this key, so a change to one of its strings makes tokens stored
// earlier impossible to find.
platform::SecretKey Scrobbler::secret_key() const {
  return {std::string(k_secret_schema), std::string(k_secret_attribute),
          std::string(k_secret_service)};
}

// The queue is loaded before the keyring is asked, so the pump that follows a found token already
// sees the listens of earlier runs.
void Scrobbler::start() {
  auto read = files::read_regular_file(queue_path(), k_max_queue_file_bytes);
  if (read) {
    auto parsed = parse_queue(*read);
    if (parsed) {
      queue_ = std::move(*parsed);
    } else {
      // Kept for the user; a fresh queue takes its place.
      auto aside = files::move_aside(queue_path(), ".unreadable");
      log(std::string(k_queue_file) + " unreadable (" + parsed.error() + ")" +
          (aside ? "; kept as " + aside->filename().string() : ""));
    }
  } else if (read.error().kind != files::ReadFailure::missing) {
    log(std::string(k_queue_file) + " unreadable: " + read.error().message);
  }
  // Without an API root the mode goes to off before a token is looked up, which keeps Mode::on
  // from being reached with config_.api in error.
  if (!config_.api) {
    log(config_.api.error());
    return set_mode(Mode::off);
  }
  auto alive = alive_.token();
  parts_.secrets.lookup(secret_key(), [this, alive](platform::SecretStore::Found found) {
    // The user may have given a token in the dialog before the keyring answered. The mode has then
    // left starting, and the late answer must not replace the newer token.
    if (alive.stale() || mode_ != Mode::starting) return;
    if (!found) {
      log("no token from the keyring: " + found.error());
      return set_mode(Mode::off);
    }
    if (!*found) return set_mode(Mode::off);
    token_ = std::move(**found);
    set_mode(Mode::on);
    pump();
  });
}

void Scrobbler::set_mode(Mode mode) {
  // Setting the same mode again is silent, so the callback runs on real changes only.
  if (mode_ == mode) return;
  mode_ = mode;
  if (parts_.on_state_changed) parts_.on_state_changed();
}

void Scrobbler::on_media(const platform::PlayerState& state) {
  step(state);
}

void Scrobbler::step(const platform::PlayerState& state) {
  // The tracker advances in every mode, so it stays in step with the player even when the result
  // is thrown away below.
  auto next = advance(tracker_, state, parts_.loop.now(), parts_.loop.wall_now());
  // Nothing is recorded while scrobbling is off; what plays while the keyring answers, or after
  // a refusal, is kept for when sending can go on.
  if (mode_ == Mode::off) next = {};
  if (next.listen) enqueue(std::move(*next.listen));
  if (next.playing_now && mode_ == Mode::on) send_playing_now(std::move(*next.playing_now));
  if (next.due_in) {
    // Rounded up, so 1.2 ms becomes 2 ms: a timer cut to 1 ms would fire before the listen is due.
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(*next.due_in);
    due_timer_ = parts_.loop.run_after(delay, [this] { step(parts_.media_now()); });
  } else {
    due_timer_.cancel();
  }
}

// Saves before pumping, so a listen is written to the queue file before any request carries it.
void Scrobbler::enqueue(Listen listen) {
  auto dropped = push_bounded(queue_, std::move(listen));
  if (dropped) {
    // Listens dropped while a batch is out come from the front, where that batch still lies;
    // on_sent subtracts them from what it erases.
    if (sending_) dropped_in_flight_ += dropped;
    log("the queue holds " + std::to_string(k_max_queued) + " listens: dropped the oldest " +
        listens(dropped));
  }
  save_queue();
  pump();
}

bool Scrobbler::save_queue() {
  auto written = files::write_file_atomically(queue_path(), serialize_queue(queue_), 0600);
  if (!written) log(std::string(k_queue_file) + " not written: " + written.error());
  return written.has_value();
}

void Scrobbler::send_playing_now(Listen listen) {
  auto body = submit_body("playing_now", std::span(&listen, 1), config_.client);
  auto request = submit_request(*config_.api, *token_, std::move(body), config_.user_agent);
  auto& http = parts_.http;
  auto& loop = parts_.loop;
  auto alive = alive_.token();
  auto spawned = loop.spawn("scrobble", [&http, &loop, request = std::move(request), alive] {
    // The failure count is 0 because nothing here uses the wait that the outcome may carry.
    auto outcome = submit_outcome(http.send(request), 0);
    (void)loop.run_on_main([outcome = std::move(outcome), alive] {
      if (alive.stale() || outcome.kind == SubmitOutcome::Kind::accepted) return;
      // Only the moment's news: never retried, and a refused token shows with the next batch.
      log("playing now not sent: " + outcome.detail);
    });
  });
  if (!spawned) log("playing now not sent: " + spawned.error());
}

// May be called at any time: it does nothing unless the mode is on, no batch is out, something is
// queued, the network is there and no retry is waiting. Every event that could unblock sending
// therefore just calls it.
void Scrobbler::pump() {
  if (mode_ != Mode::on || sending_ || queue_.empty() || !network_ || retry_timer_.pending()) {
    return;
  }
  std::size_t count = std::min(queue_.size(), k_batch_size);
  // The batch is a copy. Its listens stay at the front of queue_ until on_sent erases them, so a
  // failed request loses none.
  std::vector<Listen> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  auto request = submit_request(*config_.api, *token_, submit_body("import", batch, config_.client),
                                config_.user_agent);
  sending_ = true;
  dropped_in_flight_ = 0;
  auto& http = parts_.http;
  auto& loop = parts_.loop;
  auto alive = alive_.token();
  // Copied here so that the worker does not read failures_ while the main thread may change it.
  int failures = failures_;
  auto spawned = loop.spawn(
      "scrobble", [this, &http, &loop, request = std::move(request), count, failures, alive] {
        auto outcome = submit_outcome(http.send(request), failures);
        (void)loop.run_on_main([this, count, outcome = std::move(outcome), alive] {
          if (!alive.stale()) on_sent(count, outcome);
        });
      });
  if (!spawned) {
    // No answer will come for a worker that never started, and a flag left set would block every
    // later pump.
    sending_ = false;
    log("not sent: " + spawned.error());
  }
}

void Scrobbler::on_sent(std::size_t count, SubmitOutcome outcome) {
  sending_ = false;
  using Kind = SubmitOutcome::Kind;
  // The bound may have dropped some of the batch from the front meanwhile.
  std::size_t done = count - std::min(count, dropped_in_flight_);
  auto take_batch = [&] {
    // Bounded by the queue's size too, since toggle may have emptied the queue while the batch was
    // out.
    queue_.erase(queue_.begin(),
                 queue_.begin() + static_cast<std::ptrdiff_t>(std::min(done, queue_.size())));
    save_queue();
  };
  switch (outcome.kind) {
    case Kind::accepted:
      failures_ = 0;
      log("sent " + listens(count) + " to " + *config_.api);
      take_batch();
      return pump();
    // A refused batch leaves the queue like an accepted one; kept at the front, it would be sent
    // again and hold up everything behind it.
    case Kind::refused:
      failures_ = 0;
      log("the server refused " + listens(count) + " and they are dropped: " + outcome.detail);
      take_batch();
      return pump();
    case Kind::wait:
      // The next pump passes the raised count to submit_outcome, which sets the wait; an accepted
      // or refused batch starts it from 0 again.
      ++failures_;
      log("not sent (" + outcome.detail + "); trying again in " +
          std::to_string(outcome.wait.count()) + " s");
      retry_timer_ = parts_.loop.run_after(outcome.wait, [this] { pump(); });
      return;
    case Kind::unauthorized:
      log("the server refused the token (" + outcome.detail + "); sending stops, " +
          listens(queue_.size()) + " kept");
      // The queue is not touched: step keeps adding listens in refused mode, and pump sends them
      // once a new token turns the mode on.
      token_.reset();
      set_mode(Mode::refused);
      // One notification per refused token: the flag stays set until on_checked accepts a new one.
      if (!std::exchange(told_refused_, true)) {
        // A desktop without notifications still has the log line and the tray entry.
        (void)parts_.desktop.show_notification(k_refused_title, k_refused_body);
      }
      return;
  }
}

void Scrobbler::on_network(bool available) {
  network_ = available;
  if (!available) return;
  // Back: what waited for it goes now, not at the end of its back-off.
  retry_timer_.cancel();
  pump();
}

void Scrobbler::on_wake() {
  retry_timer_.cancel();
  pump();
}

// Only Mode::on turns scrobbling off; while starting, refused or off, the same entry opens the
// dialog.
void Scrobbler::toggle() {
  if (mode_ != Mode::on) return open_dialog();
  token_.reset();
  queue_.clear();
  std::error_code ignored;  // a queue that is not there is as good as removed
  std::filesystem::remove(queue_path(), ignored);
  retry_timer_.cancel();
  log("scrobbling stopped: the token and the queue are removed");
  set_mode(Mode::off);
  parts_.secrets.clear(secret_key(), [](platform::Result cleared) {
    if (!cleared) log("the token could not be removed from the keyring: " + cleared.error());
  });
}

void Scrobbler::open_dialog() {
  // One dialog at a time; a second request leaves the open one as it is.
  if (dialog_) return;
  if (!config_.api) {
    (void)parts_.desktop.show_message(k_dialog_title, config_.api.error());
    return;
  }
  platform::TokenDialogSpec spec;
  spec.title = std::string(k_dialog_title);
  spec.text = std::string(k_dialog_text);
  spec.link = std::string(k_token_page);
  spec.button = std::string(k_dialog_button);
  spec.on_submit = [this](const std::string& token) { check_token(token); };
  spec.on_closed = [this] {
    // Not from inside the dialog's own callback.
    (void)parts_.loop.run_on_main([this, alive = alive_.token()] {
      if (!alive.stale()) dialog_.reset();
    });
  };
  dialog_ = parts_.dialogs.open_token_dialog(std::move(spec));
}

void Scrobbler::check_token(const std::string& typed) {
  std::string token = typed;
  // White space is removed inside the token as well as around it, so a paste broken over two
  // lines, "ab" and "cd", becomes "abcd".
  std::erase_if(token, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  if (token.empty()) return dialog_->show_status("Paste the token first.");
  dialog_->set_busy(true);
  dialog_->show_status("Checking the token\u2026");
  auto request = validate_request(*config_.api, token, config_.user_agent);
  auto& http = parts_.http;
  auto& loop = parts_.loop;
  auto alive = alive_.token();
  auto spawned =
      loop.spawn("scrobble", [this, &http, &loop, request = std::move(request), token, alive] {
        auto response = http.send(request);
        std::expected<std::optional<std::string>, std::string> checked =
            response ? parse_validation(*response)
                     : std::expected<std::optional<std::string>, std::string>(
                           std::unexpected(response.error()));
        (void)loop.run_on_main([this, token, checked = std::move(checked), alive] {
          if (!alive.stale()) on_checked(token, checked);
        });
      });
  // A worker that could not start is reported through the same path as a failed check, which also
  // ends the busy state.
  if (!spawned) on_checked(token, std::unexpected(spawned.error()));
}

void Scrobbler::on_checked(std::string token,
                           std::expected<std::optional<std::string>, std::string> checked) {
  // The dialog was closed during the check: the answer is dropped, and even a valid token is not
  // taken.
  if (!dialog_) return;
  dialog_->set_busy(false);
  if (!checked) {
    log("the token could not be checked: " + checked.error());
    return dialog_->show_status("The token could not be checked: " + checked.error());
  }
  if (!*checked) {
    log("the server does not know the token given");
    return dialog_->show_status("ListenBrainz does not know this token.");
  }
  std::string valid = "Valid token of the user " + **checked + ". ";
  log("token valid for the user " + **checked);
  // Set before the mode and the pump, because pump dereferences token_ as soon as the mode is on.
  // It is a copy; the original moves into the keyring call below.
  token_ = token;
  told_refused_ = false;
  set_mode(Mode::on);
  pump();
  auto alive = alive_.token();
  parts_.secrets.store(secret_key(), std::string(k_secret_label), std::move(token),
                       [this, valid, alive](platform::Result stored) {
                         if (alive.stale()) return;
                         std::string status;
                         if (stored) {
                           status = valid + "Scrobbling is on.";
                         } else {
                           log("the token is kept for this run only: " + stored.error());
                           status = valid +
                                    "The token cannot be kept safely on this desktop (no Secret "
                                    "Service), so it is kept for this run only.";
                         }
                         // Scrobbling is on already, whatever the keyring answers; only the status
                         // text depends on it, and the dialog may be gone by now.
                         if (dialog_) dialog_->show_status(status);
                       });
}

}  // namespace sonalto::scrobble
