#include "shell/links.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/url.h"

namespace sonalto::shell {
namespace {

using Kind = LinkDecision::Kind;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoded and lower-cased, so "%41ttach" is caught as surely as "attach".
std::string parameter_name(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      name += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      name += text[i];
    }
  }
  std::ranges::transform(name, name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Mail programs take "attach" (and "attachment") to add a local file to the message: a page
// must never choose files to send.
bool names_an_attachment(std::string_view query) {
  while (!query.empty()) {
    auto end = query.find('&');
    auto pair = query.substr(0, end);
    if (parameter_name(pair.substr(0, pair.find('='))).find("attach") != std::string::npos) {
      return true;
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

bool wants_new_tab(const platform::LinkActivation& link) {
  return link.new_window || link.ctrl || link.shift || link.button == 2;
}

bool is_plain_user_click(const platform::LinkActivation& link) {
  return link.user_gesture && link.top_frame && link.button == 1 && !wants_new_tab(link) &&
         !link.alt && !link.meta;
}

}  // namespace

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

std::optional<std::string> browser_target(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || !is_web_scheme(parsed->scheme)) return std::nullopt;
  return parsed->serialize();
}

LinkDecision decide_link(const platform::LinkActivation& link) {
  auto parsed = url::parse(link.url);
  if (wants_new_tab(link)) {
    // Whatever else a new tab would have shown, the player stays where it is.
    if (auto target = browser_target(link.url)) return {Kind::open, *target};
    return {Kind::drop, {}};
  }
  if (!parsed) return {};
  if (parsed->scheme == "mailto") {
    std::string target = parsed->serialize();
    if (is_plain_user_click(link) && target.size() <= k_max_mailto_bytes &&
        !(parsed->query && names_an_attachment(*parsed->query))) {
      return {Kind::open, std::move(target)};
    }
    return {Kind::drop, {}};
  }
  // The view cannot show a phone number; the desktop is never asked to dial one.
  if (parsed->scheme == "tel") return {Kind::drop, {}};
  return {};
}

std::optional<std::string> MailtoPairing::on_click(std::string_view href, TimePoint now) {
  auto clicked = url::parse(href);
  if (!clicked || clicked->scheme != "mailto") return std::nullopt;
  return pair(link_, click_, clicked->serialize(), now);
}

std::optional<std::string> MailtoPairing::on_link(std::string_view target, TimePoint now) {
  return pair(click_, link_, std::string(target), now);
}

// `waiting` holds the other kind's last half; a half that does not pair waits in `other` in
// place of the one before, and the other kind's half is spent either way.
std::optional<std::string> MailtoPairing::pair(std::optional<Half>& waiting,
                                               std::optional<Half>& other, std::string address,
                                               TimePoint now) {
  auto half = std::exchange(waiting, std::nullopt);
  if (half && half->address == address && now - half->when <= k_mailto_click_window) {
    other.reset();
    return address;
  }
  other = Half{std::move(address), now};
  return std::nullopt;
}

bool HandOffPace::admit(std::chrono::steady_clock::time_point now) {
  if (std::exchange(input_unspent_, false)) {
    last_ = now;
    return true;
  }
  while (!spares_.empty() && now - spares_.front() >= k_spare_hand_off_span)
    spares_.pop_front();
  if (spares_.size() >= k_spare_hand_offs || (last_ && now - *last_ < k_spare_hand_off_spacing)) {
    return false;
  }
  spares_.push_back(now);
  last_ = now;
  return true;
}

}  // namespace sonalto::shell
