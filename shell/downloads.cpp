/*
 * Decides whether a page's download may start, reserves a file for it and tells the user how it
 * ended. A start passes through the DownloadGate, which remembers the current page, its automatic
 * downloads and whether a refusal was already announced. The request step then derives a plain
 * name from the proposal or the URL and creates an empty file under the first free numbered
 * variant. The finish step works from the path it is given and the success flag, and keeps no
 * state of its own.
 */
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
constexpr std::size_t k_max_name_bytes = 255;

// Only the last path component, without control characters or leading dots, so a name like
// "../../.bashrc" or "/etc/passwd" cannot place the file anywhere but the Downloads folder.
std::string plain_name(std::string_view text) {
  // Both separators count, so "a/b\c" gives "c" whichever system the name came from.
  auto slash = text.find_last_of("/\\");
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  std::string name;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, which keeps multi-byte UTF-8 characters whole.
    if (byte < 0x20 || byte == 0x7f) continue;
    name.push_back(c);
  }
  // ".bashrc" becomes "bashrc", and a name of nothing but dots and spaces becomes empty, which
  // sends the caller on to its next source for a name.
  auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    name.pop_back();
  return name;
}

// Cuts a name to what a file system takes, keeping the extension and whole UTF-8 characters.
std::string fit(std::string name) {
  if (name.size() <= k_max_name_bytes) return name;
  auto dot = name.rfind('.');
  // The extension counts with its dot and may take 16 bytes; a longer tail is cut like the rest of
  // the name. A 300-byte name ending in ".mp3" keeps those 4 bytes and at most 251 of the stem.
  std::string extension =
      (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : std::string();
  std::string stem = name.substr(0, k_max_name_bytes - extension.size());
  // The cut may fall inside a character, so trailing continuation bytes (10xxxxxx) go first and
  // then the lead byte they belonged to, leaving valid UTF-8 ending on a character boundary.
  while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
    stem.pop_back();
  if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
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
  switch (start.frame) {
    case platform::DownloadFrame::top:
      return true;
    case platform::DownloadFrame::sub:
      return false;
    case platform::DownloadFrame::unknown:
      break;
  }
  auto origin = origin_of(start.url);
  // Two URLs without an origin both give an empty string, so the emptiness check keeps them from
  // passing as the same origin.
  return !origin.empty() && origin == origin_of(start.page_url);
}

bool download_allowed(const platform::DownloadStart& start, int automatic_before) {
  if (start.user_gesture) return true;
  return automatic_before == 0 && from_top_frame(start);
}

DownloadGate::Verdict DownloadGate::admit(const platform::DownloadStart& start) {
  // A new page id starts a new allowance and a new first notice; going back to an earlier id does
  // too, since just the latest one is kept.
  if (start.page != page_) {
    page_ = start.page;
    automatic_ = 0;
    told_ = false;
  }
  Verdict verdict;
  // The verdict comes before the count: the page's first automatic download sees 0 and is allowed,
  // the second sees 1 and is refused.
  verdict.allowed = download_allowed(start, automatic_);
  // Only the top frame's own count: a frame the page embeds cannot use up the page's one.
  if (!start.user_gesture && from_top_frame(start)) ++automatic_;
  // The exchange runs only for a refusal, so an allowed download does not use up the page's one
  // notice.
  verdict.tell_user = !verdict.allowed && !std::exchange(told_, true);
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
                         DownloadGate& gate, const platform::DownloadStart& start) {
  // Admitting changes the gate's counts, so it must happen once per started download.
  auto verdict = gate.admit(start);
  if (verdict.allowed) return true;
  // A refused download from the top frame can only have failed on the count, which is why the
  // frame alone picks the wording.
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
