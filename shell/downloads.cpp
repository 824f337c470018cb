#include "shell/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/url.h"

namespace sonalto::shell {
namespace {

constexpr std::string_view k_fallback_name = "download";
constexpr std::string_view k_fallback_notification_name = "file";
// A file system takes 255 bytes; the name keeps room for the " (N)" a taken name gets and for the
// suffix of the engine's partial file beside it (".crdownload").
constexpr std::size_t k_max_name_bytes = 255 - 7 - 11;
constexpr char32_t k_replacement = 0xFFFD;

// C1 controls, format characters (Unicode Cf: the bidirectional overrides and isolates, zero
// widths, the byte order mark, tags) and the line and paragraph separators: a name with them
// shows as another name ("\u202Efdp.exe" reads "exe.pdf").
constexpr std::pair<char32_t, char32_t> k_hidden_ranges[] = {
    {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
    {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
    {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool hidden(char32_t c) {
  if (c < 0x20 || c == 0x7f) return true;
  for (auto [first, last] : k_hidden_ranges) {
    if (c < first) return false;
    if (c <= last) return true;
  }
  return false;
}

// The next character of `text` from `at`, which moves past it; a byte that starts no valid UTF-8
// sequence is one U+FFFD.
char32_t next_char(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 1) return text[at++];
  if (length != 0 && json::is_valid_utf8(text.substr(at, length))) {
    char32_t c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
      c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
  }
  ++at;
  return k_replacement;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Only the last path component, as UTF-8, without control or format characters or leading dots,
// so a name like "../../.bashrc" or "/etc/passwd" cannot place the file anywhere but the
// Downloads folder, nor show as a name it is not.
std::string plain_name(std::string_view text) {
  auto slash = text.find_last_of("/\\");
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_char(text, at);
    if (!hidden(c)) append_utf8(name, c);
  }
  auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    name.pop_back();
  return name;
}

// Cuts a plain (UTF-8) name to k_max_name_bytes between whole characters, keeping a short
// extension; the stem keeps at least its first character.
std::string fit(std::string name) {
  if (name.size() <= k_max_name_bytes) return name;
  auto dot = name.rfind('.');
  std::string extension = (dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
                              ? name.substr(dot)
                              : std::string();
  std::size_t end = k_max_name_bytes - extension.size();
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  std::string stem = name.substr(0, end);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.'))
    stem.pop_back();
  if (stem.empty()) return std::string(k_fallback_name) + extension;
  return stem + extension;
}

}  // namespace

std::string download_file_name(std::string_view proposed, std::string_view url) {
  if (auto name = plain_name(proposed); !name.empty()) return fit(name);
  if (auto parsed = url::parse(url)) {
    std::string_view path = parsed->path;
    auto slash = path.rfind('/');
    // The segment is not percent-decoded, so "%2F" stays three ordinary characters and cannot turn
    // into a separator. A path ending in "/" gives an empty segment and so the fallback name.
    std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (auto name = plain_name(segment); !name.empty()) return fit(name);
  }
  return std::string(k_fallback_name);
}

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  // The last dot splits the name: "a.tar.gz" with n = 1 gives "a.tar (1).gz". A dot in first place
  // starts no extension.
  auto dot = name.rfind('.');
  std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  std::optional<std::string> extension;
  if (dot != std::string_view::npos && dot != 0) extension = std::string(name.substr(dot + 1));
  // An unreadable stem is replaced and an unreadable extension dropped, but only from n = 1 on;
  // the first try keeps the name's bytes as they are.
  if (!json::is_valid_utf8(stem)) stem = std::string(k_fallback_name);
  if (extension && !json::is_valid_utf8(*extension)) extension.reset();
  std::string numbered = stem + " (" + std::to_string(n) + ")";
  if (extension) numbered += "." + *extension;
  return numbered;
}

std::expected<std::filesystem::path, std::string> reserve_download(
    const std::filesystem::path& folder, std::string_view name) {
  for (int n = 0; n <= k_max_name_suffix; ++n) {
    auto candidate = folder / numbered_name(name, n);
    // O_EXCL makes the check and the creation one step, and an existing symbolic link counts as a
    // taken name instead of being followed.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      // The empty file stays behind on purpose: it holds the name until the download is written.
      return candidate;
    }
    // Only a taken name is worth another number; a missing folder or a denied permission ends the
    // search at once.
    if (errno != EEXIST) return std::unexpected(candidate.string() + ": " + std::strerror(errno));
  }
  return std::unexpected("no free name for " + std::string(name) + " in " + folder.string());
}

Notification download_notification(std::string_view display_name,
                                   const std::optional<std::filesystem::path>& path, bool success) {
  std::string name(k_fallback_notification_name);
  // The name comes from the path, so the user reads the numbered name actually used; without a
  // usable one the text says "file".
  if (path && !path->filename().empty() && json::is_valid_utf8(path->filename().string())) {
    name = path->filename().string();
  }
  std::string app(display_name);
  if (success) return {app + " download complete", name + " saved to Downloads"};
  return {app + " download failed", "Could not download " + name};
}

namespace {

// The origin of a URL as "scheme://host:port"; a blob's is the one it names. Empty for URLs
// without one (data:, about:), which are then nobody's origin.
std::string origin_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return {};
  if (parsed->scheme == "blob") return origin_of(text.substr(text.find(':') + 1));
  if (!parsed->has_host()) return {};
  // Filling in the default port makes an https URL without a port equal to one that names 443.
  // Other schemes without a port get 0.
  std::uint16_t port = parsed->port.value_or(parsed->scheme == "https"  ? 443
                                             : parsed->scheme == "http" ? 80
                                                                        : 0);
  return parsed->scheme + "://" + parsed->host + ":" + std::to_string(port);
}

}  // namespace

bool from_top_frame(const platform::DownloadStart& start) {
  return start.frame == platform::DownloadFrame::top;
}

bool download_allowed(const platform::DownloadStart& start, int automatic_before) {
  if (start.user_gesture) return true;
  return automatic_before == 0 && from_top_frame(start);
}

DownloadGate::Verdict DownloadGate::admit(const platform::DownloadStart& start,
                                          Clock::time_point now) {
  auto recent = [now](const std::optional<Clock::time_point>& at) {
    return at && now - *at < k_automatic_download_spacing;
  };
  // Origins quiet for a while are forgotten: the map holds the ones of the last minutes.
  std::erase_if(origins_, [&](const auto& entry) {
    return !recent(entry.second.automatic) && !recent(entry.second.told);
  });
  Origin& origin = origins_[origin_of(start.page_url)];
  Verdict verdict;
  verdict.allowed = download_allowed(start, recent(origin.automatic) ? 1 : 0);
  // Only the top frame's own count: a frame the page embeds cannot use up the page's one.
  if (verdict.allowed && !start.user_gesture) origin.automatic = now;
  if (!verdict.allowed && !recent(origin.told)) {
    origin.told = now;
    verdict.tell_user = true;
  }
  return verdict;
}

Notification blocked_download_notification(std::string_view display_name, std::string_view url) {
  // The empty proposal makes the name come from the URL alone.
  std::string name = download_file_name("", url);
  if (!json::is_valid_utf8(name)) name = std::string(k_fallback_notification_name);
  return {std::string(display_name) + " blocked a download",
          "The page tried to download " + name + " without your click"};
}

bool on_download_started(platform::Desktop& desktop, std::string_view display_name,
                         DownloadGate& gate, const platform::DownloadStart& start,
                         DownloadGate::Clock::time_point now) {
  auto verdict = gate.admit(start, now);
  if (verdict.allowed) return true;
  log_line("[downloads] refused " + start.url + ": the page started it without your click" +
           (from_top_frame(start) ? ", after one already" : ", from a frame it embeds"));
  if (verdict.tell_user) {
    auto notice = blocked_download_notification(display_name, start.url);
    // Refused either way; a desktop without notifications only misses the notice.
    (void)desktop.show_notification(notice.title, notice.body);
  }
  return false;
}

std::optional<std::filesystem::path> on_download_requested(platform::Desktop& desktop,
                                                           std::string_view display_name,
                                                           std::string_view proposed,
                                                           std::string_view url) {
  auto folder = desktop.downloads_dir();
  // A folder we cannot make fails the download below, and the user hears about it.
  (void)files::create_directories(folder, 0755);
  auto name = download_file_name(proposed, url);
  auto destination = reserve_download(folder, name);
  if (destination) return *destination;
  // No file was created, so the notice names the one first wanted, without a number.
  auto notice = download_notification(display_name, folder / name, false);
  (void)desktop.show_notification(notice.title, notice.body);
  return std::nullopt;
}

void on_download_finished(platform::Desktop& desktop, std::string_view display_name,
                          const std::optional<std::filesystem::path>& path, bool success) {
  auto notice = download_notification(display_name, path, success);
  platform::NotificationOptions options;
  if (success && path) {
    // Where the notification server shows buttons: the file, or the folder it is in.
    options.actions = {{"open", "Open"}, {"show", "Show in Folder"}};
    // The action can run long after this function has returned: the path is copied for that, while
    // the desktop is held by reference and must still exist.
    options.on_action = [&desktop, file = *path](const std::string& action) {
      if (action == "open") (void)desktop.open_uri(url::file_uri(file));
      if (action == "show") (void)desktop.open_uri(url::file_uri(file.parent_path()));
    };
  }
  // A desktop without a notification service still has the file.
  (void)desktop.show_notification(notice.title, notice.body, std::move(options));
}

}  // namespace sonalto::shell
