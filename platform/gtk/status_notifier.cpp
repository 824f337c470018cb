/*
 * Puts a tray icon and its menu on D-Bus and turns the host's calls into the owner's callbacks.
 * Construction stores the data and shows the icon at once; publish() exports two objects, claims a
 * bus name and waits for the watcher, and withdraw() undoes that. GDBus then calls the static
 * handlers with the notifier as user data, so it has to outlive its registrations. The handlers
 * answer from the stored fields and menu_, where a menu id is a position plus one, so replacing
 * the menu gives the ids new meanings. Handlers that lead to a callback send their reply first.
 */
#include "platform/gtk/status_notifier.h"

#include <unistd.h>

namespace sonalto::platform::gtk {
namespace {

// Registration passes the watcher a bus name without a path, so hosts look for the item at this
// conventional path. The menu path is free to differ because hosts read it from the item's Menu
// property.
constexpr const char* k_item_path = "/StatusNotifierItem";
constexpr const char* k_menu_path = "/MenuBar";
constexpr const char* k_item_interface = "org.kde.StatusNotifierItem";
constexpr const char* k_menu_interface = "com.canonical.dbusmenu";
// Serves as both the watcher's bus name and its interface name in the registration call.
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before a handler runs, so the handlers can
// unpack arguments by these signatures without testing types. A property getter must likewise
// return exactly the type declared here. The interface names have to match the constants above, or
// the lookup in publish() finds nothing.
constexpr const char* k_introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process. The interface descriptions looked
// up in it are borrowed from this tree, so callers must not free them.
GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
  return info;
}

// Menu ids on the bus are the entry's position plus one; 0 is the root.
int bus_id(std::size_t index) {
  return static_cast<int>(index) + 1;
}

// Decides whether a property belongs in a reply. A null or empty name list means no filter, so
// everything passes; GetProperty relies on the null case. The names are borrowed from the variant
// and need no freeing.
bool wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* each = nullptr;
    g_variant_get_child(names, i, "&s", &each);
    if (g_strcmp0(each, name) == 0) return true;
  }
  return false;
}

// Finishes the call with an error, which uses up the invocation, so a caller must not reply again
// afterwards.
void unknown_id(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu entry with id %d", id);
}

}  // namespace

// Takes its own reference on the connection, which may be null; publishing then does nothing,
// while the other state is still kept.
StatusNotifier::StatusNotifier(GDBusConnection* bus, std::string id, std::string title,
                               std::string tooltip, std::string icon_name,
                               std::vector<IconPixmap> pixmaps, std::vector<TrayMenuItem> menu,
                               Callbacks callbacks)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      id_(std::move(id)),
      title_(std::move(title)),
      tooltip_(std::move(tooltip)),
      icon_name_(std::move(icon_name)),
      pixmaps_(std::move(pixmaps)),
      menu_(std::move(menu)),
      callbacks_(std::move(callbacks)) {
  static int instance = 0;
  // The process id and a running count keep names apart both between processes and between icons
  // of one process: the second icon in process 4242 gets org.kde.StatusNotifierItem-4242-2. It
  // must be set before the icon is shown, since publish() claims it, and it stays the same across
  // hiding and showing.
  bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++instance);
  set_visible(true);
}

// Withdraws first, because that step still needs the connection and because the registrations and
// the watch hold a plain pointer to this object.
StatusNotifier::~StatusNotifier() {
  withdraw();
  if (bus_) g_object_unref(bus_);
}

void StatusNotifier::set_visible(bool visible) {
  // Without this check a repeated show would export the objects a second time and overwrite the
  // ids needed to remove the first set. visible_ starts false, so the constructor's call does
  // publish.
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    publish();
  } else {
    withdraw();
  }
}

// The order matters: both objects are exported before the name is claimed, so a host that sees the
// name can already query them. The watch comes last, so the name request goes out on the
// connection ahead of any registration with the watcher.
void StatusNotifier::publish() {
  if (!bus_) return;
  static const GDBusInterfaceVTable item_vtable = {on_item_method, on_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {on_menu_method, on_menu_property, nullptr, {}};
  item_registration_ = g_dbus_connection_register_object(
      bus_, k_item_path, g_dbus_node_info_lookup_interface(introspection(), k_item_interface),
      &item_vtable, this, nullptr, nullptr);
  menu_registration_ = g_dbus_connection_register_object(
      bus_, k_menu_path, g_dbus_node_info_lookup_interface(introspection(), k_menu_interface),
      &menu_vtable, this, nullptr, nullptr);
  name_owner_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
  // The watcher may come later, or restart with the panel: register every time it appears.
  watcher_watch_ =
      g_bus_watch_name_on_connection(bus_, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, this, nullptr);
}

// May be called when nothing is published, as the destructor does for a hidden icon: zero ids are
// skipped and just the flush remains. The watch goes first so that a returning watcher can't
// trigger a new registration during the teardown.
void StatusNotifier::withdraw() {
  if (!bus_) return;
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (item_registration_) g_dbus_connection_unregister_object(bus_, item_registration_);
  if (menu_registration_) g_dbus_connection_unregister_object(bus_, menu_registration_);
  // Zero marks each id as released. A second withdraw() then skips them, and set_menu() sees that
  // no menu is exported and sends no signal.
  watcher_watch_ = name_owner_ = item_registration_ = menu_registration_ = 0;
  // Hosts drop an item whose name leaves the bus; make sure it has left before we go on.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void StatusNotifier::on_watcher_appeared(GDBusConnection*, const char*, const char*,
                                         gpointer data) {
  static_cast<StatusNotifier*>(data)->register_with_watcher();
}

// Runs whenever the watcher gains an owner, including when it is already present at the time the
// watch starts. The call is asynchronous with no callback, so its outcome is dropped.
void StatusNotifier::register_with_watcher() {
  // A refusal leaves us without an icon until the watcher comes back; nothing else to do.
  g_dbus_connection_call(bus_, k_watcher_name, "/StatusNotifierWatcher", k_watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The revision grows even while the icon is hidden, so a host that reads the layout after the next
// show gets a newer number. It starts at 1, so the first replacement makes it 2. Parent 0 in the
// signal is the root, which tells hosts to fetch the whole menu again.
void StatusNotifier::set_menu(std::vector<TrayMenuItem> menu) {
  menu_ = std::move(menu);
  ++revision_;
  if (bus_ && menu_registration_) {
    g_dbus_connection_emit_signal(bus_, nullptr, k_menu_path, k_menu_interface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
  }
}

// Packs the icons as an array of width, height and bytes. The sizes are sent as stored, so argb
// has to hold four bytes per pixel: a 22 by 22 icon needs 1936. The bytes are copied into the
// variant, and the result is floating, for the caller to pass on.
GVariant* StatusNotifier::pixmaps_variant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps_) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                pixmap.argb.size(), sizeof(std::uint8_t));
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifier::on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                           const char* property, GError**, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->id_.c_str());
  if (name == "Title") return g_variant_new_string(self->title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(self->icon_name_.c_str());
  if (name == "IconPixmap") return self->pixmaps_variant();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  // The four parts are icon name, icon pixmaps, title and description. The tooltip text travels as
  // the title and the rest stay empty.
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         self->tooltip_.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(k_menu_path);
  return g_variant_new_string("");  // the remaining names and paths are empty
}

void StatusNotifier::on_item_method(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant*,
                                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  std::string_view name = method;
  // The item's methods have no output arguments, so one empty reply fits them all. Sending it
  // before the callback keeps the host from waiting on the program's work. ContextMenu and Scroll
  // are answered here too but raise no event.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!self->callbacks_.on_icon_event) return;
  // A host reports the primary click as Activate and the middle click as SecondaryActivate;
  // the secondary click opens the exported menu on the host's side.
  if (name == "Activate") {
    self->callbacks_.on_icon_event({TrayIconEvent::Kind::click, 1, true});
  } else if (name == "SecondaryActivate") {
    self->callbacks_.on_icon_event({TrayIconEvent::Kind::click, 2, true});
  }
}

// The inverse of bus_id(). With three entries, ids 1 to 3 give 0 to 2, while 0, 4 and negative ids
// give -1. The root and an unknown id therefore look alike, so callers test for id 0 separately
// before treating -1 as an error.
int StatusNotifier::index_of(int id) const {
  if (id < 1 || static_cast<std::size_t>(id) > menu_.size()) return -1;
  return id - 1;
}

// Builds one entry's property dictionary, filtered by names. A negative index means the root, so
// callers must have rejected unknown ids already; other indexes must lie within menu_. The
// returned variant is floating and is taken over by whatever container it is added to.
GVariant* StatusNotifier::item_properties(int index, GVariant* names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* key, GVariant* value) {
    if (wanted(names, key)) {
      g_variant_builder_add(&builder, "{sv}", key, value);
    } else {
      // The value was created before the filter was asked and is still floating. Sinking it and
      // then dropping that reference frees it; otherwise each filtered property would leak.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  if (index < 0) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  const auto& item = menu_[static_cast<std::size_t>(index)];
  if (item.kind == TrayMenuItem::Kind::separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  add("label", g_variant_new_string(item.label.c_str()));
  add("enabled", g_variant_new_boolean(item.enabled));
  add("visible", g_variant_new_boolean(TRUE));
  if (item.kind == TrayMenuItem::Kind::check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
  }
  return g_variant_builder_end(&builder);
}

// The menu is flat, so just the root can have children. Depth 0 leaves them out, and any other
// depth, including -1 for unlimited, gives the same single level. For two entries, parent 0 with
// depth -1 yields the root holding ids 1 and 2, while parent 2 yields that entry with an empty
// child list.
GVariant* StatusNotifier::layout(int parent, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0 && depth != 0) {
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      GVariant* child =
          g_variant_new("(i@a{sv}@av)", bus_id(i), item_properties(static_cast<int>(i), names),
                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      g_variant_builder_add(&children, "v", child);
    }
  }
  // For the root, index_of(0) is -1, which item_properties() reads as the root. Passing the
  // builder for the av part also ends it, so it needs no separate end call.
  return g_variant_new("(i@a{sv}av)", parent, item_properties(index_of(parent), names), &children);
}

// Looks the id up again at the time of the click, so an id that has gone out of range is ignored,
// as is the root. Separators and disabled entries are dropped here too, whatever the host sent.
void StatusNotifier::clicked(int id) {
  int index = index_of(id);
  if (index < 0) return;
  const auto& item = menu_[static_cast<std::size_t>(index)];
  if (item.kind == TrayMenuItem::Kind::separator || !item.enabled) return;
  // Copied: the callback may replace the menu under us.
  std::string item_id = item.id;
  if (callbacks_.on_menu) callbacks_.on_menu(item_id);
}

void StatusNotifier::on_menu_method(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  std::string_view name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // The @ form hands back a new reference to the name list, which is why it is released below on
    // both the error and the success path.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (parent != 0 && self->index_of(parent) < 0) {
      unknown_id(invocation, parent);
    } else {
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth, names)));
    }
    g_variant_unref(names);
  } else if (name == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      // Unknown ids are skipped because this reply has no place for errors. With three entries, a
      // request for 0, 2 and 9 returns the properties of 0 and 2.
      if (id != 0 && self->index_of(id) < 0) continue;
      g_variant_builder_add(&result, "(i@a{sv})", id,
                            self->item_properties(self->index_of(id), names));
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (id != 0 && self->index_of(id) < 0) {
      unknown_id(invocation, id);
      return;
    }
    // Builds the full unfiltered dictionary and picks one value from it. The lookup returns its
    // own reference, so the value survives when the dictionary is freed on the next line. A
    // property the entry lacks, such as the label of a separator, ends in the error below.
    GVariant* all = self->item_properties(self->index_of(id), nullptr);
    GVariant* value = g_variant_lookup_value(all, property, nullptr);
    g_variant_unref(g_variant_ref_sink(all));
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s", property);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The value is not floating, so the reply took a reference of its own and ours still has to be
    // released.
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    // The null pointers skip the event's data and timestamp, which are not used.
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    if (id != 0 && self->index_of(id) < 0) {
      unknown_id(invocation, id);
      return;
    }
    // Copied so that the text no longer depends on the call's parameters once the reply is sent.
    std::string event_id = event;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (event_id == "clicked") self->clicked(id);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // Clicks are gathered first and run after the reply, since a callback may replace the menu and
    // with it the meaning of the ids still being checked.
    std::vector<std::pair<int, std::string>> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* payload = nullptr;
    guint32 timestamp = 0;
    // This iterator call does not release values from the previous round, so the payload reference
    // is dropped by hand in each pass. The event text is merely borrowed, and storing it in the
    // list copies it.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &timestamp)) {
      if (id != 0 && self->index_of(id) < 0) {
        g_variant_builder_add(&errors, "i", id);
      } else {
        clicks.emplace_back(id, event);
      }
      g_variant_unref(payload);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    // Each click is resolved against the menu as it stands at that moment. If the first callback
    // shortens the menu from five entries to two, a later click on id 4 is ignored.
    for (const auto& [each, kind] : clicks) {
      if (kind == "clicked") self->clicked(each);
    }
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (id != 0 && self->index_of(id) < 0) {
      unknown_id(invocation, id);
      return;
    }
    // False tells the host that its layout is still good: set_menu() announces changes as they
    // happen, so nothing is built on opening.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      if (id != 0 && self->index_of(id) < 0) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    // The first array lists menus needing an update and is empty for the same reason as in
    // AboutToShow; the second carries the unknown ids.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

GVariant* StatusNotifier::on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                           const char* property, GError**, gpointer) {
  std::string_view name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // IconThemePath is the one declared property left, and its type is a string array, so the
  // fallback must be an empty array and not an empty string as for the item.
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace sonalto::platform::gtk
