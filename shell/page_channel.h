// What our scripts in the page post on the private channel: a press on the title bar, the page's
// media state, a mail link clicked, or a request for encrypted media. The text is the page's, so
// it is read as untrusted input.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json.h"
#include "shell/chrome_command.h"
#include "shell/media/media_controls.h"

namespace sonalto::shell {

// Far above what our scripts post; a longer message is refused unread.
inline constexpr std::size_t k_max_page_message = 256 * 1024;

// {"type": "media", "state": {...}}: the state object as the media script reports it.
struct MediaReport {
  json::Value state;
};

// {"type": "mailto", "href": "mailto:..."}: the user clicked this mail link in the top frame.
struct MailtoClick {
  std::string href;
};

// {"type": "keySystem", "keySystem": "com.widevine.alpha"}: the page asked for encrypted media
// and the engine has none; with "missing": "module", the engine has encrypted media but no
// module for the key system, which it refused. The name is kept only when it reads as a key
// system's name.
struct KeySystemRequest {
  std::string key_system;
  bool engine_has_encrypted_media = false;
};

using PageMessage = std::variant<ChromeCommand, MediaReport, MailtoClick, KeySystemRequest>;

// {"type": "command", "command": "minimize"}, the media report, the mail click and the key-system
// request; an error for anything else.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// Where the page's messages go, each read once: a media report straight to the desktop's
// controls, the rest to the program.
class PageMessages {
 public:
  struct Receivers {
    std::function<void(ChromeCommand)> command;
    std::function<void(const MailtoClick&)> mail_click;
    std::function<void(const KeySystemRequest&)> key_system;
  };
  explicit PageMessages(Receivers receivers) : receivers_(std::move(receivers)) {}

  // Once the controls exist; without a session bus there are none.
  void send_media_to(media::MediaControls* media) { media_ = media; }
  void on_message(std::string_view text);

 private:
  Receivers receivers_;
  media::MediaControls* media_ = nullptr;
};

// A script's JSON text with each lone UTF-16 surrogate escape ("\ud800" without its pair, as
// JSON.stringify writes one) replaced by U+FFFD's, so one bad character does not cost the rest.
std::string replace_lone_surrogates(std::string_view json_text);

}  // namespace sonalto::shell
