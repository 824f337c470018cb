// Downloads the service's page starts land in the Downloads folder under a name of their own,
// never over an existing file, and end with a desktop notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/window.h"

namespace sonalto::shell {

inline constexpr int k_max_name_suffix = 9999;

// The plain file name a download gets: the name the server or page proposed, else the URL's
// last path segment as written, else "download". Nothing in it can leave the folder.
std::string download_file_name(std::string_view proposed, std::string_view url);

// The n-th name to try: n = 0 is `name` itself, then "stem (n).ext".
std::string numbered_name(std::string_view name, int n);

// Creates the destination file exclusively, so another program's file is never truncated and a
// name taken between the look and the write moves on to the next number.
std::expected<std::filesystem::path, std::string> reserve_download(
    const std::filesystem::path& folder, std::string_view name);

struct Notification {
  std::string title;
  std::string body;
};
Notification download_notification(std::string_view display_name,
                                   const std::optional<std::filesystem::path>& path, bool success);

// Whether the download came from the page's top frame, as the engine says; a download it names
// no frame for counts as a frame's.
bool from_top_frame(const platform::DownloadStart& start);

// Whether a download may start, given how many the page already started without the user.
// The user's own click may always download. Without one, only the top frame may, and only once
// in a while: a frame the page embeds, or a page that keeps trying, downloads nothing.
bool download_allowed(const platform::DownloadStart& start, int automatic_before);

// How long a page's origin waits after a download without a click before the next one, however
// often it loads itself again.
inline constexpr std::chrono::minutes k_automatic_download_spacing{10};

// Carries the rule over the pages the window shows, by their origin. Main thread only.
class DownloadGate {
 public:
  using Clock = std::chrono::steady_clock;
  struct Verdict {
    bool allowed = false;
    // The first refusal for an origin in a while is told to the user; the rest only to the log.
    bool tell_user = false;
  };
  Verdict admit(const platform::DownloadStart& start, Clock::time_point now);

 private:
  struct Origin {
    std::optional<Clock::time_point> automatic;  // the latest download without a click
    std::optional<Clock::time_point> told;       // the latest refusal told to the user
  };
  std::map<std::string, Origin> origins_;
};

// The notice that a page's download was refused.
Notification blocked_download_notification(std::string_view display_name, std::string_view url);

// The main webview's download handler, in order: whether it may start, where it goes, how it
// ended.
bool on_download_started(platform::Desktop& desktop, std::string_view display_name,
                         DownloadGate& gate, const platform::DownloadStart& start,
                         DownloadGate::Clock::time_point now);
std::optional<std::filesystem::path> on_download_requested(platform::Desktop& desktop,
                                                           std::string_view display_name,
                                                           std::string_view proposed,
                                                           std::string_view url);
void on_download_finished(platform::Desktop& desktop, std::string_view display_name,
                          const std::optional<std::filesystem::path>& path, bool success);

}  // namespace sonalto::shell
