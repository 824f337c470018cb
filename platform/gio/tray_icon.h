// The tray icon as a StatusNotifierItem on the session bus.
#pragma once

#include <memory>
#include <string>

#include "platform/gio/application.h"
#include "platform/gio/status_notifier.h"
#include "platform/tray_icon.h"

namespace sonalto::platform::gio {

class GioTrayIcon final : public TrayIcon {
 public:
  explicit GioTrayIcon(std::unique_ptr<StatusNotifier> notifier) : notifier_(std::move(notifier)) {}

  void set_menu(std::vector<TrayMenuItem> menu) override;
  void set_visible(bool visible) override;
  void set_tooltip(std::string_view tooltip) override;

 private:
  std::unique_ptr<StatusNotifier> notifier_;
};

class GioTrayHost final : public TrayHost {
 public:
  // `identifier` is the item's id and, where the icon theme has it, its icon name.
  GioTrayHost(const GioApp& application, std::string identifier)
      : application_(application), identifier_(std::move(identifier)) {}

  std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(
      TrayIconSpec spec) override;

 private:
  const GioApp& application_;
  std::string identifier_;
};

}  // namespace sonalto::platform::gio
