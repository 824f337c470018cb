// What the desktop offers beside windows: the default handlers, notifications, message boxes,
// launch at login, the Downloads folder and the program's own file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_loop.h"

namespace sonalto::platform {

struct NotificationOptions {
  // A later notification with the same tag takes the place of the one shown, instead of
  // stacking up beside it. Empty: none.
  std::string tag;
  // Buttons, {id, label}, where the notification server shows them; `on_action` gets the id of
  // the one pressed. Main thread.
  std::vector<std::pair<std::string, std::string>> actions;
  std::function<void(const std::string& action)> on_action;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Hands a URI to the desktop's default handler for it.
  virtual Result open_uri(std::string_view uri) = 0;
  virtual Result show_notification(std::string_view title, std::string_view body,
                                   NotificationOptions options = {}) = 0;
  // A message box with an information icon and one OK button; not awaited. Main thread.
  virtual Result show_message(std::string_view title, std::string_view message) = 0;
  // Starts the program at login, with no arguments, or stops doing so.
  virtual Result set_launch_at_login(bool enabled) = 0;
  // The XDG download directory, else ~/Downloads, else ./Downloads.
  virtual std::filesystem::path downloads_dir() const = 0;
  // The file this program runs from.
  virtual std::expected<std::filesystem::path, std::string> executable_path() const = 0;
  // Starts the program again in this process, with the same arguments. Returns only on failure.
  virtual Result restart() = 0;
  // The desktop's interface font as its settings name it ("Cantarell 11"); empty where none do.
  virtual std::string interface_font() const = 0;
};

}  // namespace sonalto::platform
