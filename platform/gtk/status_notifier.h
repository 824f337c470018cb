// The tray icon as desktops speak it on the session bus: a StatusNotifierItem whose menu is
// exported over com.canonical.dbusmenu. It registers with the StatusNotifierWatcher whenever one
// appears, so a tray host that starts (or restarts) after us still shows the icon.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/tray_icon.h"

typedef struct _SonaltoDbusStatusNotifierItem SonaltoDbusStatusNotifierItem;
typedef struct _SonaltoDbusDbusmenu SonaltoDbusDbusmenu;

namespace sonalto::platform::gtk {

struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // ARGB32, network byte order, as the protocol wants
};

class StatusNotifier {
 public:
  struct Callbacks {
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon_event;
  };

  // Without a session bus the icon exists for the program but nobody can see it.
  StatusNotifier(GDBusConnection* bus, std::string id, std::string title, std::string tooltip,
                 std::string icon_name, std::vector<IconPixmap> pixmaps,
                 std::vector<TrayMenuItem> menu, Callbacks callbacks);
  ~StatusNotifier();
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  void set_menu(std::vector<TrayMenuItem> menu);
  void set_visible(bool visible);

 private:
  // The skeletons' method handlers (status_notifier.cpp); they reach the members below.
  struct Calls;
  friend struct Calls;

  void publish();
  void withdraw();
  void register_with_watcher();
  GVariant* item_properties(int index, GVariant* names) const;
  GVariant* layout(int parent, int depth, GVariant* names) const;
  // The menu index behind a dbusmenu id, or -1; id 0 is the root.
  int index_of(int id) const;
  bool known(int id) const { return id == 0 || index_of(id) >= 0; }
  // How many ids the menu has: one per entry, and the root.
  gsize id_count() const { return menu_.size() + 1; }
  void clicked(int id);
  void icon_click(int button);

  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  std::vector<TrayMenuItem> menu_;
  Callbacks callbacks_;
  std::uint32_t revision_ = 1;
  bool visible_ = false;
  // Generated from platform/gtk/dbus/*.xml; exported while the icon is visible.
  SonaltoDbusStatusNotifierItem* item_skeleton_ = nullptr;
  SonaltoDbusDbusmenu* menu_skeleton_ = nullptr;
  guint name_owner_ = 0;
  guint watcher_watch_ = 0;
};

}  // namespace sonalto::platform::gtk
