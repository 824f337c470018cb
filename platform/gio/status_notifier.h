// The tray icon as desktops speak it on the session bus: a StatusNotifierItem whose menu is
// exported over com.canonical.dbusmenu. It registers with the StatusNotifierWatcher whenever one
// appears, so a tray host that starts (or restarts) after us still shows the icon.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray_icon.h"

typedef struct _SonaltoDbusStatusNotifierItem SonaltoDbusStatusNotifierItem;
typedef struct _SonaltoDbusDbusmenu SonaltoDbusDbusmenu;

namespace sonalto::platform::gio {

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
    // See TrayIconSpec::on_shown_changed.
    std::function<void(bool shown)> on_shown_changed;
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
  void set_tooltip(const std::string& tooltip);

 private:
  // The skeletons' method handlers (status_notifier.cpp); they reach the members below.
  struct Calls;
  friend struct Calls;

  // Steps of the constructor; the skeletons themselves are made in status_notifier.cpp.
  void answer_item_calls();
  void answer_menu_calls();
  void report_no_bus_later();

  void publish();
  void withdraw();
  void register_with_watcher();
  void on_watcher_appeared();
  void on_watcher_vanished();
  static void on_register_reply(GObject* bus, GAsyncResult* result, gpointer data);
  void on_registered(GError* error);
  // Drops a registration under way and a try waiting for its turn.
  void stop_registering();
  void report_shown(bool shown);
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
  // Generated from platform/gio/dbus/*.xml; exported while the icon is visible.
  SonaltoDbusStatusNotifierItem* item_skeleton_ = nullptr;
  SonaltoDbusDbusmenu* menu_skeleton_ = nullptr;
  guint name_owner_ = 0;
  guint watcher_watch_ = 0;
  // The registration under way, cancelled when the watcher goes or we do.
  GCancellable* registering_ = nullptr;
  guint retry_source_ = 0;
  guint no_bus_report_ = 0;
  int refusals_ = 0;
  std::optional<bool> shown_;
};

}  // namespace sonalto::platform::gio
