#include "shell/page_channel.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/process.h"

namespace sonalto::shell {
namespace {

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  auto [end, error] = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
  if (error != std::errc() || end != text.data() + at + 6) return std::nullopt;
  return unit;
}

bool is_high(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// "org.w3.clearkey", "com.widevine.alpha": reverse domain names, which can go in a log line.
bool reads_as_key_system(std::string_view name) {
  constexpr std::size_t k_longest = 100;
  if (name.empty() || name.size() > k_longest) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      out += text[at++];
      continue;
    }
    auto unit = escaped_unit(text, at);
    if (!unit) {
      // Any other escape, "\\" included, is copied whole so its second character is not read
      // as the start of another.
      out.append(text.substr(at, 2));
      at += 2;
      continue;
    }
    if (is_high(*unit)) {
      // Past the end of the text this gives none, so a high half in last place counts as lone.
      auto next = escaped_unit(text, at + 6);
      if (next && is_low(*next)) {
        out.append(text.substr(at, 12));
        at += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (is_low(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(at, 6));
    }
    at += 6;
  }
  return out;
}

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  if (text.size() > k_max_page_message) {
    return std::unexpected("a page message of " + std::to_string(text.size()) + " bytes");
  }
  json::ParseOptions options;
  options.max_depth = 8;
  // JSON.stringify never writes a key twice. At the top level a key given twice is a forgery:
  // the media report goes inside our own message as the page wrote it, and must not name another
  // type after its state. Deeper in, the last one wins.
  options.on_duplicate = [](const json::DuplicateKey& key) -> std::optional<std::string> {
    if (key.depth == 1) return "\"" + std::string(key.key) + "\" given twice";
    return std::nullopt;
  };
  auto message = json::parse(replace_lone_surrogates(text), options);
  if (!message) return std::unexpected("a page message that is not JSON: " + message.error());
  const std::string* type = json::find_string(*message, "type");
  if (type && *type == "command") {
    const std::string* name = json::find_string(*message, "command");
    auto command = name ? chrome_command_named(*name) : std::nullopt;
    if (!command) return std::unexpected(std::string("a command the title bar has no button for"));
    return *command;
  }
  if (type && *type == "media") {
    const json::Value* state = json::find(*message, "state");
    if (!state || !state->is_object())
      return std::unexpected(std::string("a media report without a state"));
    // Taken out of the message, which goes here: a report can be large.
    return MediaReport{std::move((*message)["state"])};
  }
  if (type && *type == "mailto") {
    const std::string* href = json::find_string(*message, "href");
    if (!href) return std::unexpected(std::string("a mail click without its link"));
    return MailtoClick{*href};
  }
  if (type && *type == "keySystem") {
    const std::string* name = json::find_string(*message, "keySystem");
    if (!name) return std::unexpected(std::string("a key-system request without its name"));
    const std::string* missing = json::find_string(*message, "missing");
    return KeySystemRequest{reads_as_key_system(*name) ? *name : std::string(),
                            missing && *missing == "module"};
  }
  return std::unexpected(std::string("a page message of no known type"));
}

void PageMessages::on_message(std::string_view text) {
  auto message = parse_page_message(text);
  if (!message) {
    log_line("[page] " + message.error());
    return;
  }
  if (auto* report = std::get_if<MediaReport>(&*message)) {
    if (media_) media_->on_page_report(report->state);
  } else if (auto* click = std::get_if<MailtoClick>(&*message)) {
    if (receivers_.mail_click) receivers_.mail_click(*click);
  } else if (auto* request = std::get_if<KeySystemRequest>(&*message)) {
    if (receivers_.key_system) receivers_.key_system(*request);
  } else if (receivers_.command) {
    receivers_.command(std::get<ChromeCommand>(*message));
  }
}

}  // namespace sonalto::shell
