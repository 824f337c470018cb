// Downloads the service's page starts land in the Downloads folder under a name of their own,
// never over an existing file, and end with a desktop notification.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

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

// The main webview's download handler, both halves.
std::optional<std::filesystem::path> on_download_requested(platform::Desktop& desktop,
                                                           std::string_view display_name,
                                                           std::string_view proposed,
                                                           std::string_view url);
void on_download_finished(platform::Desktop& desktop, std::string_view display_name,
                          const std::optional<std::filesystem::path>& path, bool success);

}  // namespace sonalto::shell
