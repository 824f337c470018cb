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

#include "platform/platform.h"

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
  static void on_item_method(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer data);
  static void on_menu_method(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer data);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data);

  void publish();
  void withdraw();
  void register_with_watcher();
  GVariant* pixmaps_variant() const;
  GVariant* item_properties(int index, GVariant* names) const;
  GVariant* layout(int parent, int depth, GVariant* names) const;
  // The menu index behind a dbusmenu id, or -1; id 0 is the root.
  int index_of(int id) const;
  void clicked(int id);

  GDBusConnection* bus_ = nullptr;
  std::string id_;
  std::string title_;
  std::string tooltip_;
  std::string icon_name_;
  std::string bus_name_;
  std::vector<IconPixmap> pixmaps_;
  std::vector<TrayMenuItem> menu_;
  Callbacks callbacks_;
  std::uint32_t revision_ = 1;
  bool visible_ = false;
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  guint name_owner_ = 0;
  guint watcher_watch_ = 0;
};

}  // namespace sonalto::platform::gtk
