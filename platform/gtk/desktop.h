// The desktop's services: default handlers through GIO, freedesktop notifications, GTK message
// dialogs, the autostart folder, and the program's own file.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/gtk/application.h"

namespace sonalto::platform::gtk {

class GtkDesktop final : public Desktop {
 public:
  // `args` are the program's arguments, argv[0] first, for a restart.
  GtkDesktop(const GtkApp& application, std::string identifier, std::vector<std::string> args);

  Result open_uri(std::string_view uri) override;
  Result show_notification(std::string_view title, std::string_view body) override;
  Result show_message(std::string_view title, std::string_view message) override;
  Result set_launch_at_login(bool enabled) override;
  std::filesystem::path downloads_dir() const override;
  std::expected<std::filesystem::path, std::string> executable_path() const override;
  Result restart() override;

 private:
  const GtkApp& application_;
  std::string identifier_;
  std::vector<std::string> args_;
  std::expected<std::filesystem::path, std::string> executable_;
};

}  // namespace sonalto::platform::gtk
