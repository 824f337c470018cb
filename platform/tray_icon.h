// An icon in the desktop's tray, with its menu.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace sonalto::platform {

struct TrayMenuItem {
  enum class Kind { item, check, separator } kind = Kind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  int button = 1;  // 1 primary, 2 middle, 3 secondary
  bool released = true;
};

struct TrayIconSpec {
  std::string tooltip;
  std::string_view icon_png;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  // Whether a tray on the desktop shows the icon: true once one has taken it, false when there
  // is none (no tray, no session bus), it went away or it kept refusing the icon. Never called
  // from inside create_tray_icon.
  std::function<void(bool shown)> on_shown_changed;
};

// Main thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_menu(std::vector<TrayMenuItem> menu) = 0;
  virtual void set_visible(bool visible) = 0;
  // What a pointer resting on the icon shows.
  virtual void set_tooltip(std::string_view tooltip) = 0;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(
      TrayIconSpec spec) = 0;
};

}  // namespace sonalto::platform
