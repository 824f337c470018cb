/*
 * Shows a tray icon and its menu over D-Bus, as a StatusNotifierItem and a dbusmenu object, and
 * turns the hosts' calls into the owner's callbacks. publish exports both skeletons, claims a bus
 * name and watches for the tray's watcher; each time that appears, a registration starts, and its
 * outcome, after any retries, goes through report_shown. Menu requests are answered from menu_,
 * while revision_ tells hosts which state a layout belongs to. Watches, timers and pending calls
 * hold a plain pointer to the notifier, so withdraw and the destructor end them.
 */
#include "platform/gio/status_notifier.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "dbus/dbusmenu.h"
#include "dbus/status_notifier_item.h"
#include "platform/gio/gobject_util.h"
#include "platform/process.h"
#include "platform/tray_registration.h"

namespace sonalto::platform::gio {
namespace {

// Registration passes only the bus name, and a watcher then looks for the item at this path.
constexpr const char* k_item_path = "/StatusNotifierItem";
// Hosts find the menu through the item's menu property, so the path set there and the one exported
// in publish have to stay the same.
constexpr const char* k_menu_path = "/MenuBar";
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";

// A host never needs to name more ids in one call than the menu has (its entries and the root),
// and the protocol defines about a dozen item properties. Anything larger is refused from the
// array's length alone, before any of its elements is read, rather than answered in part: a
// cut-short answer would read as a whole one.
constexpr gsize k_max_names = 64;
// A host reports a few events per entry at most (hovered, opened, closed, clicked).
constexpr gsize k_max_events = 256;

// Menu ids on the bus are the entry's position plus one; 0 is the root.
int bus_id(std::size_t index) {
  // Entry 0 becomes id 1 and entry 4 becomes id 5; index_of turns them back.
  return static_cast<int>(index) + 1;
}

bool wanted(GVariant* names, const char* name) {
  // No list, or an empty one, asks for every property, as dbusmenu has it.
  if (!names || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const char* each = nullptr;
    // The & borrows the string from the array, so there is nothing to free.
    g_variant_get_child(names, i, "&s", &each);
    if (g_strcmp0(each, name) == 0) return true;
  }
  return false;
}

// Answers the call with an error when `array` is longer than `max`.
bool within(GDBusMethodInvocation* invocation, GVariant* array, gsize max, const char* what) {
  gsize count = g_variant_n_children(array);
  // True lets the caller go on. False means the invocation has been answered and given up, so the
  // caller must return without completing it. The limit itself still passes: 64 property names are
  // answered, 65 are refused.
  if (count <= max) return true;
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                        "%zu %s in one call, at most %zu", count, what, max);
  return false;
}

// Searches the whole list for every insertion, which stays cheap because the handlers bound their
// arrays with within first.
void add_once(std::vector<int>& ids, int id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The ids of an `ai`, each once, in the order first given.
std::vector<int> distinct_ids(GVariant* ids) {
  std::vector<int> out;
  for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
    gint32 id = 0;
    g_variant_get_child(ids, i, "i", &id);
    add_once(out, id);
  }
  return out;
}

// Copies the values, so the vector may be a temporary. The result is floating, and the completing
// call that receives it takes it over.
GVariant* int_array(const std::vector<int>& values) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(),
                                   sizeof(gint32));
}

void unknown_id(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu entry with id %d", id);
}

GVariant* pixmaps_variant(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                pixmap.argb.size(), sizeof(std::uint8_t));
    // The @ takes an already built variant and sinks its floating reference, so the bytes are not
    // released here.
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() {
  // With no child to infer it from, an empty array needs its element type spelled out.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The protocol's tooltip: no icon name, no pixmaps, the text as its title, no body.
GVariant* tool_tip_variant(const std::string& tooltip) {
  return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip.c_str(), "");
}

// What the icon shows, set once on the item.
struct ItemLook {
  // These are references only: whatever the look is built from has to live until new_item_skeleton
  // returns, by which time the skeleton has its own copies.
  const std::string& id;
  const std::string& title;
  const std::string& tooltip;
  const std::string& icon_name;
  const std::vector<IconPixmap>& pixmaps;
};

// The item's name on the bus, as the protocol forms it: our process and which icon of ours.
std::string unique_bus_name() {
  static int instance = 0;
  // In process 4242 the first icon is named org.kde.StatusNotifierItem-4242-1 and the second ends
  // in -2, so several icons of one process do not compete for a name. The counter has no lock, so
  // notifiers are to be made on one thread.
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
         std::to_string(++instance);
}

// The properties are set once, before the skeletons go on the bus, so no change is ever
// announced; hosts learn of changes from the protocol's own signals.
SonaltoDbusStatusNotifierItem* new_item_skeleton(const ItemLook& look) {
  auto* item = sonalto_dbus_status_notifier_item_skeleton_new();
  sonalto_dbus_status_notifier_item_set_category(item, "ApplicationStatus");
  sonalto_dbus_status_notifier_item_set_id(item, look.id.c_str());
  sonalto_dbus_status_notifier_item_set_title(item, look.title.c_str());
  sonalto_dbus_status_notifier_item_set_status(item, "Active");
  sonalto_dbus_status_notifier_item_set_window_id(item, 0);
  sonalto_dbus_status_notifier_item_set_icon_name(item, look.icon_name.c_str());
  sonalto_dbus_status_notifier_item_set_icon_pixmap(item, pixmaps_variant(look.pixmaps));
  sonalto_dbus_status_notifier_item_set_overlay_icon_name(item, "");
  sonalto_dbus_status_notifier_item_set_overlay_icon_pixmap(item, no_pixmaps());
  sonalto_dbus_status_notifier_item_set_attention_icon_name(item, "");
  sonalto_dbus_status_notifier_item_set_attention_icon_pixmap(item, no_pixmaps());
  sonalto_dbus_status_notifier_item_set_attention_movie_name(item, "");
  sonalto_dbus_status_notifier_item_set_tool_tip(item, tool_tip_variant(look.tooltip));
  // Tells hosts that the item is more than a menu, so that a primary click arrives as Activate
  // instead of opening the menu.
  sonalto_dbus_status_notifier_item_set_item_is_menu(item, FALSE);
  sonalto_dbus_status_notifier_item_set_menu(item, k_menu_path);
  sonalto_dbus_status_notifier_item_set_icon_theme_path(item, "");
  return item;
}

// The caller owns the returned reference, as with new_item_skeleton; the notifier drops both in
// its destructor.
SonaltoDbusDbusmenu* new_menu_skeleton() {
  auto* menu = sonalto_dbus_dbusmenu_skeleton_new();
  const gchar* no_paths[] = {nullptr};
  sonalto_dbus_dbusmenu_set_version(menu, 3);
  sonalto_dbus_dbusmenu_set_text_direction(menu, "ltr");
  sonalto_dbus_dbusmenu_set_status(menu, "normal");
  sonalto_dbus_dbusmenu_set_icon_theme_path(menu, no_paths);
  return menu;
}

}  // namespace

// What each call on the two interfaces does; the generated skeletons have checked the
// arguments' types already.
struct StatusNotifier::Calls {
  static StatusNotifier* self(gpointer data) { return static_cast<StatusNotifier*>(data); }

  // A host reports the primary click as Activate and the middle click as SecondaryActivate;
  // the secondary click opens the exported menu on the host's side.
  static gboolean activate(SonaltoDbusStatusNotifierItem* item, GDBusMethodInvocation* invocation,
                           gint, gint, gpointer data) {
    // Replied to first, so the host does not wait for the owner's callback. The click position is
    // not passed on.
    sonalto_dbus_status_notifier_item_complete_activate(item, invocation);
    self(data)->icon_click(1);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }
  static gboolean secondary_activate(SonaltoDbusStatusNotifierItem* item,
                                     GDBusMethodInvocation* invocation, gint, gint, gpointer data) {
    sonalto_dbus_status_notifier_item_complete_secondary_activate(item, invocation);
    self(data)->icon_click(2);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }
  static gboolean context_menu(SonaltoDbusStatusNotifierItem* item,
                               GDBusMethodInvocation* invocation, gint, gint, gpointer) {
    sonalto_dbus_status_notifier_item_complete_context_menu(item, invocation);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }
  static gboolean scroll(SonaltoDbusStatusNotifierItem* item, GDBusMethodInvocation* invocation,
                         gint, const gchar*, gpointer) {
    // Scrolling does nothing here, but a handler that returns handled has to complete the call, or
    // the host would wait until its timeout.
    sonalto_dbus_status_notifier_item_complete_scroll(item, invocation);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  // A depth of 0 asks for the parent alone. Any other depth, -1 for unlimited included, gives the
  // same answer, since the menu has one level below the root.
  static gboolean get_layout(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                             gint parent, gint depth, GVariant* names, gpointer data) {
    auto* me = self(data);
    if (!within(invocation, names, k_max_names, "property names")) {
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    if (!me->known(parent)) {
      unknown_id(invocation, parent);
    } else {
      sonalto_dbus_dbusmenu_complete_get_layout(menu, invocation, me->revision_,
                                                me->layout(parent, depth, names));
    }
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  static gboolean get_group_properties(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                                       GVariant* ids, GVariant* names, gpointer data) {
    auto* me = self(data);
    // The short circuit matters: a failed within has already answered the call, so the second
    // check must not run after it and answer again.
    if (!within(invocation, ids, me->id_count(), "ids") ||
        !within(invocation, names, k_max_names, "property names")) {
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    for (int id : distinct_ids(ids)) {
      // Skipped rather than refused, so a host with an outdated layout still gets the entries that
      // exist.
      if (!me->known(id)) continue;
      g_variant_builder_add(&result, "(i@a{sv})", id, me->item_properties(me->index_of(id), names));
    }
    sonalto_dbus_dbusmenu_complete_get_group_properties(menu, invocation,
                                                        g_variant_builder_end(&result));
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  static gboolean get_property(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                               gint id, const gchar* property, gpointer data) {
    auto* me = self(data);
    if (!me->known(id)) {
      unknown_id(invocation, id);
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    // Null names ask for the full set of properties. The dictionary comes back floating, so it is
    // sunk to give us a reference that can be dropped after the lookup; the value found holds a
    // reference of its own and outlives it.
    GVariant* all = g_variant_ref_sink(me->item_properties(me->index_of(id), nullptr));
    GVariant* value = g_variant_lookup_value(all, property, nullptr);
    g_variant_unref(all);
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s", property);
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    // The reply wants a boxed value. The box takes its own reference, so ours is dropped
    // afterwards.
    sonalto_dbus_dbusmenu_complete_get_property(menu, invocation, g_variant_new_variant(value));
    g_variant_unref(value);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  static gboolean event(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation, gint id,
                        const gchar* event_id, GVariant*, guint, gpointer data) {
    auto* me = self(data);
    if (!me->known(id)) {
      unknown_id(invocation, id);
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    // Read before the reply, because completing the call gives up the invocation the arguments
    // came with.
    bool click = g_strcmp0(event_id, "clicked") == 0;
    sonalto_dbus_dbusmenu_complete_event(menu, invocation);
    if (click) me->clicked(id);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  // Each entry acts at most once per group, however many clicks the group holds for it.
  static gboolean event_group(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                              GVariant* events, gpointer data) {
    auto* me = self(data);
    if (!within(invocation, events, k_max_events, "events")) {
      return G_DBUS_METHOD_INVOCATION_HANDLED;
    }
    // In a menu of three entries, the events clicked 2, hovered 3, clicked 2 and clicked 9 leave 2
    // in clicks and 9 in errors. The hover is accepted without effect.
    std::vector<int> clicks;
    std::vector<int> errors;
    for (gsize i = 0; i < g_variant_n_children(events); ++i) {
      gint32 id = 0;
      const char* kind = nullptr;
      // The nulls skip each event's data and timestamp; the kind is borrowed from the array.
      g_variant_get_child(events, i, "(i&svu)", &id, &kind, nullptr, nullptr);
      if (!me->known(id)) {
        add_once(errors, id);
      } else if (g_strcmp0(kind, "clicked") == 0) {
        add_once(clicks, id);
      }
    }
    // The reply names the unknown ids and goes out before any click is acted on, so the owner's
    // callbacks cannot delay it.
    sonalto_dbus_dbusmenu_complete_event_group(menu, invocation, int_array(errors));
    for (int id : clicks)
      me->clicked(id);
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  static gboolean about_to_show(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                                gint id, gpointer data) {
    if (!self(data)->known(id)) {
      unknown_id(invocation, id);
    } else {
      // FALSE says that the host's layout needs no refresh before opening: set_menu announces a
      // change at the moment it happens.
      sonalto_dbus_dbusmenu_complete_about_to_show(menu, invocation, FALSE);
    }
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }

  static gboolean about_to_show_group(SonaltoDbusDbusmenu* menu, GDBusMethodInvocation* invocation,
                                      GVariant* ids, gpointer data) {
    auto* me = self(data);
    if (!within(invocation, ids, me->id_count(), "ids")) return G_DBUS_METHOD_INVOCATION_HANDLED;
    std::vector<int> errors;
    for (int id : distinct_ids(ids)) {
      if (!me->known(id)) errors.push_back(id);
    }
    // The first array would name entries to refresh and stays empty for the same reason as in
    // about_to_show; the second names the unknown ids.
    sonalto_dbus_dbusmenu_complete_about_to_show_group(menu, invocation, int_array({}),
                                                       int_array(errors));
    return G_DBUS_METHOD_INVOCATION_HANDLED;
  }
};

// The handlers are connected before set_visible puts the skeletons on the bus, so the first call
// from a host already finds them. A null bus is accepted: publish and withdraw then do nothing,
// and the owner hears of it through the idle report.
StatusNotifier::StatusNotifier(GDBusConnection* bus, std::string id, std::string title,
                               std::string tooltip, std::string icon_name,
                               std::vector<IconPixmap> pixmaps, std::vector<TrayMenuItem> menu,
                               Callbacks callbacks)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      bus_name_(unique_bus_name()),
      menu_(std::move(menu)),
      callbacks_(std::move(callbacks)) {
  item_skeleton_ = new_item_skeleton({id, title, tooltip, icon_name, pixmaps});
  answer_item_calls();
  menu_skeleton_ = new_menu_skeleton();
  answer_menu_calls();
  set_visible(true);
  if (!bus_) report_no_bus_later();
}

// Each signal is named after a D-Bus method. A method without a handler is answered by the
// generated skeleton with an unknown-method error, so even calls that do nothing are connected.
void StatusNotifier::answer_item_calls() {
  auto* item = item_skeleton_;
  g_signal_connect(item, "handle-activate", G_CALLBACK(Calls::activate), this);
  g_signal_connect(item, "handle-secondary-activate", G_CALLBACK(Calls::secondary_activate), this);
  g_signal_connect(item, "handle-context-menu", G_CALLBACK(Calls::context_menu), this);
  g_signal_connect(item, "handle-scroll", G_CALLBACK(Calls::scroll), this);
}

void StatusNotifier::answer_menu_calls() {
  auto* menu = menu_skeleton_;
  g_signal_connect(menu, "handle-get-layout", G_CALLBACK(Calls::get_layout), this);
  g_signal_connect(menu, "handle-get-group-properties", G_CALLBACK(Calls::get_group_properties),
                   this);
  g_signal_connect(menu, "handle-get-property", G_CALLBACK(Calls::get_property), this);
  g_signal_connect(menu, "handle-event", G_CALLBACK(Calls::event), this);
  g_signal_connect(menu, "handle-event-group", G_CALLBACK(Calls::event_group), this);
  g_signal_connect(menu, "handle-about-to-show", G_CALLBACK(Calls::about_to_show), this);
  g_signal_connect(menu, "handle-about-to-show-group", G_CALLBACK(Calls::about_to_show_group),
                   this);
}

// Without a bus nobody will ever show the icon; the owner is told from the loop, once it has the
// icon in hand.
void StatusNotifier::report_no_bus_later() {
  no_bus_report_ = g_idle_add_once(
      [](gpointer data) {
        auto* self = static_cast<StatusNotifier*>(data);
        // The source is gone after this one run; clearing its id keeps the destructor from
        // removing a source that no longer exists.
        self->no_bus_report_ = 0;
        self->report_shown(false);
      },
      this);
}

StatusNotifier::~StatusNotifier() {
  // withdraw returns early without a bus, the one case in which this source exists, so it is
  // removed here.
  if (no_bus_report_) g_source_remove(no_bus_report_);
  // Comes before the references are dropped, since it still needs the bus and both skeletons.
  withdraw();
  g_object_unref(item_skeleton_);
  g_object_unref(menu_skeleton_);
  if (bus_) g_object_unref(bus_);
}

// Hosts read the tooltip again when told it changed.
void StatusNotifier::set_tooltip(const std::string& tooltip) {
  // Set before the signal goes out, because hosts answer the signal by reading the property.
  sonalto_dbus_status_notifier_item_set_tool_tip(item_skeleton_, tool_tip_variant(tooltip));
  sonalto_dbus_status_notifier_item_emit_new_tool_tip(item_skeleton_);
}

void StatusNotifier::set_visible(bool visible) {
  // Dropping repeats keeps publish from claiming the name and starting the watch a second time,
  // which would overwrite the ids that withdraw needs.
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    publish();
  } else {
    withdraw();
  }
}

void StatusNotifier::publish() {
  if (!bus_) return;
  // Another icon of ours already at these paths keeps them; this one then stays off the bus.
  g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(item_skeleton_), bus_, k_item_path,
                                   nullptr);
  g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(menu_skeleton_), bus_, k_menu_path,
                                   nullptr);
  // Claimed after the exports, and before the watch that leads to registration, so that the
  // objects are in place by the time a watcher learns the name.
  name_owner_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
  // The watcher may come later, or restart with the panel: register every time it appears.
  watcher_watch_ = g_bus_watch_name_on_connection(
      bus_, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        static_cast<StatusNotifier*>(data)->on_watcher_appeared();
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<StatusNotifier*>(data)->on_watcher_vanished();
      },
      this, nullptr);
}

void StatusNotifier::withdraw() {
  if (!bus_) return;
  // Goes first, so that no retry or late reply goes on registering a name that is being given up.
  stop_registering();
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_) g_bus_unown_name(name_owner_);
  // Zeroed because withdraw can run twice, once on hiding and again from the destructor, and an id
  // may be released only once.
  watcher_watch_ = name_owner_ = 0;
  // Only what is on the bus comes off it: a skeleton that never got there (another icon of ours
  // holds the path) or has left already has nothing to unexport.
  for (auto* skeleton :
       {G_DBUS_INTERFACE_SKELETON(item_skeleton_), G_DBUS_INTERFACE_SKELETON(menu_skeleton_)}) {
    if (g_dbus_interface_skeleton_has_connection(skeleton, bus_)) {
      g_dbus_interface_skeleton_unexport(skeleton);
    }
  }
  // Hosts drop an item whose name leaves the bus; make sure it has left before we go on.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void StatusNotifier::on_watcher_appeared() {
  // A new watcher knows nothing of what was sent to the one before, so a pending call or retry is
  // dropped and the refusals are counted from zero.
  stop_registering();
  refusals_ = 0;
  register_with_watcher();
}

void StatusNotifier::on_watcher_vanished() {
  // GLib also reports the name as vanished when nobody owns it at the time the watch starts, so a
  // desktop without a tray takes this path as well.
  stop_registering();
  report_shown(false);
}

void StatusNotifier::stop_registering() {
  // At most one of the two is pending: the call is cleared before a retry is scheduled, and the
  // timer's id before the next call is made. A cancelled call still delivers its reply, which
  // on_register_reply drops.
  if (registering_) {
    g_cancellable_cancel(registering_);
    g_clear_object(&registering_);
  }
  if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
}

void StatusNotifier::register_with_watcher() {
  // registering_ must be null here, or the old reference would be lost. Both callers see to that:
  // on_watcher_appeared through stop_registering, the retry timer because on_registered cleared it
  // before the wait.
  registering_ = g_cancellable_new();
  g_dbus_connection_call(bus_, k_watcher_name, "/StatusNotifierWatcher", k_watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, registering_, on_register_reply,
                         this);
}

void StatusNotifier::on_register_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  // Cancelled: the notifier may be gone already, so `data` is not touched.
  if (drop_if_cancelled(error)) return;
  // The error is null on success and only lent to on_registered; it is freed on the next line.
  static_cast<StatusNotifier*>(data)->on_registered(error);
  if (error) g_error_free(error);
}

void StatusNotifier::on_registered(GError* error) {
  g_clear_object(&registering_);
  if (!error) {
    refusals_ = 0;
    report_shown(true);
    return;
  }
  // The count goes up before it is used, so the first failure asks for the delay with 1. Any
  // failed call counts, a timeout as well as a refusal. No delay means giving up until the watcher
  // appears again and resets the count.
  auto wait = tray_registration_retry_delay(++refusals_);
  if (!wait) {
    log_line(std::string("[tray] the tray did not take the icon (") + error->message +
             "); waiting for it to restart");
    report_shown(false);
    return;
  }
  // Nothing is reported while a retry is due; the owner keeps the last state it was told.
  retry_source_ = g_timeout_add_once(
      static_cast<guint>(wait->count()),
      [](gpointer data) {
        auto* self = static_cast<StatusNotifier*>(data);
        // Cleared before the next call because this timer has fired and must not be removed later.
        self->retry_source_ = 0;
        self->register_with_watcher();
      },
      this);
}

void StatusNotifier::report_shown(bool shown) {
  if (shown_ == shown) return;
  // Stored before the callback, so a call that leads back here from the owner compares against the
  // new state.
  shown_ = shown;
  if (callbacks_.on_shown_changed) callbacks_.on_shown_changed(shown);
}

void StatusNotifier::set_menu(std::vector<TrayMenuItem> menu) {
  // Ids follow positions, so they move with the entries: when the first entry is dropped, the one
  // that was id 2 answers to id 1.
  menu_ = std::move(menu);
  // Raised before the signal, so a host that asks for the layout in response gets the announced
  // revision. The 0 in the signal is the root, which makes hosts read the whole menu again.
  ++revision_;
  // Reaches nobody while the skeleton is off the bus.
  sonalto_dbus_dbusmenu_emit_layout_updated(menu_skeleton_, revision_, 0);
}

void StatusNotifier::icon_click(int button) {
  if (callbacks_.on_icon_event) {
    callbacks_.on_icon_event({TrayIconEvent::Kind::click, button, true});
  }
}

int StatusNotifier::index_of(int id) const {
  // With three entries, ids 1 to 3 give 0 to 2, while 0, 4 and negative ids give -1. The result
  // cannot tell the root from an unknown id, so the bus handlers ask known first. Testing for less
  // than 1 before the cast keeps a negative id from becoming a huge size.
  if (id < 1 || static_cast<std::size_t>(id) > menu_.size()) return -1;
  return id - 1;
}

GVariant* StatusNotifier::item_properties(int index, GVariant* names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* key, GVariant* value) {
    if (wanted(names, key)) {
      g_variant_builder_add(&builder, "{sv}", key, value);
    } else {
      // The value was built before the filter ran and is still floating; sinking it and dropping
      // that reference frees it.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // Here -1 stands for the root, whose only property tells hosts that it has children to show.
  if (index < 0) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  const auto& item = menu_[static_cast<std::size_t>(index)];
  // Hosts draw a separator from its type alone, so a get_property call for its label ends in an
  // error.
  if (item.kind == TrayMenuItem::Kind::separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  add("label", g_variant_new_string(item.label.c_str()));
  add("enabled", g_variant_new_boolean(item.enabled));
  add("visible", g_variant_new_boolean(TRUE));
  // Toggle properties exist on check entries only; their presence is what makes a host draw a
  // check mark.
  if (item.kind == TrayMenuItem::Kind::check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
  }
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifier::layout(int parent, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children. For an entry, or with depth 0, the loop is skipped and the answer
  // holds an empty list.
  if (parent == 0 && depth != 0) {
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      GVariant* child =
          g_variant_new("(i@a{sv}@av)", bus_id(i), item_properties(static_cast<int>(i), names),
                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      // Each child is boxed in a variant, as dbusmenu's recursive layout requires.
      g_variant_builder_add(&children, "v", child);
    }
  }
  // The av in the format closes the children builder and takes its contents, so it is not ended
  // separately. With two entries, a request for parent 0 and depth -1 gives id 0, the root's
  // properties and the entries with ids 1 and 2.
  return g_variant_new("(i@a{sv}av)", parent, item_properties(index_of(parent), names), &children);
}

void StatusNotifier::clicked(int id) {
  int index = index_of(id);
  if (index < 0) return;
  const auto& item = menu_[static_cast<std::size_t>(index)];
  // Checked against the present menu, since a host may still show an older layout in which the
  // entry could be clicked.
  if (item.kind == TrayMenuItem::Kind::separator || !item.enabled) return;
  // Copied: the callback may replace the menu under us.
  std::string item_id = item.id;
  if (callbacks_.on_menu) callbacks_.on_menu(item_id);
}

}  // namespace sonalto::platform::gio
