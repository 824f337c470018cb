/*
 * Shows the program to the desktop as an MPRIS media player and keeps the machine from suspending
 * on request. The player registers two interfaces on the session bus, answers property reads from
 * the state it was last given, announces what changed, and turns clients' method calls into
 * requests for one callback. Suspend inhibition is a chain of asynchronous calls, first to the
 * GNOME session manager and then to the portal. A tracker decides what to send next, and each
 * outcome is reported back to it.
 */
#include "platform/gtk/media.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/gtk/gobject_util.h"
#include "platform/process.h"

namespace sonalto::platform::gtk {
namespace {

// The player's methods that take no argument, and the request each makes.
std::optional<PlayerRequest::Kind> plain_request(std::string_view method) {
  using Kind = PlayerRequest::Kind;
  constexpr std::array<std::pair<std::string_view, Kind>, 6> k_methods = {{
      {"Next", Kind::next},
      {"Previous", Kind::previous},
      {"Pause", Kind::pause},
      {"PlayPause", Kind::play_pause},
      {"Stop", Kind::stop},
      {"Play", Kind::play},
  }};
  // A name missing from the table gives nullopt, and the caller goes on to the methods that take
  // arguments.
  for (const auto& [name, kind] : k_methods) {
    if (method == name) return kind;
  }
  return std::nullopt;
}

using namespace std::string_literals;

constexpr const char* k_object_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_root_interface = "org.mpris.MediaPlayer2";
constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";

// After the MPRIS D-Bus Interface Specification 2.2: the root and Player interfaces; no track
// list and no playlists.
constexpr const char* k_mpris_xml = R"xml(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition">
      <arg direction="in" type="o" name="TrackId"/>
      <arg direction="in" type="x" name="Position"/>
    </method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
  </interface>
</node>
)xml";

const char* status_name(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::playing:
      return "Playing";
    case PlaybackStatus::paused:
      return "Paused";
    case PlaybackStatus::stopped:
      return "Stopped";
  }
  // Reached only by a value outside the enumeration; clients then still get one of the three words
  // MPRIS allows.
  return "Stopped";
}

// Builds the a{sv} dictionary used for both property reads and change signals. The result is a
// floating reference, which the container it is added to, or GDBus, takes over. Fields without a
// value are left out, so a client can tell an unknown album from an empty one.
GVariant* metadata_variant(const TrackMetadata& metadata) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // D-Bus allows only well-formed paths here. A track id such as "42" has no leading slash, so the
  // path MPRIS reserves for no track goes out instead.
  const char* track = g_variant_is_object_path(metadata.track_id.c_str())
                          ? metadata.track_id.c_str()
                          : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track));
  // Microseconds, so a track of 3:30 is 210000000.
  if (metadata.length_us) {
    g_variant_builder_add(&builder, "{sv}", "mpris:length",
                          g_variant_new_int64(*metadata.length_us));
  }
  if (!metadata.title.empty()) {
    g_variant_builder_add(&builder, "{sv}", "xesam:title",
                          g_variant_new_string(metadata.title.c_str()));
  }
  if (!metadata.artists.empty()) {
    GVariantBuilder artists;
    g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
    for (const auto& artist : metadata.artists) {
      g_variant_builder_add(&artists, "s", artist.c_str());
    }
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
  }
  if (!metadata.album.empty()) {
    g_variant_builder_add(&builder, "{sv}", "xesam:album",
                          g_variant_new_string(metadata.album.c_str()));
  }
  if (!metadata.art_url.empty()) {
    g_variant_builder_add(&builder, "{sv}", "mpris:artUrl",
                          g_variant_new_string(metadata.art_url.c_str()));
  }
  return g_variant_builder_end(&builder);
}

// One published player, on the bus from publish until destruction. GDBus holds its bare address as
// callback data, which is why it cannot be copied. Calls and property reads arrive through the
// main context of the thread that published it, so the state needs no lock.
class GtkMediaPlayer final : public MediaPlayer {
 public:
  GtkMediaPlayer(GDBusConnection* bus, PlayerSpec spec)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), spec_(std::move(spec)) {}
  GtkMediaPlayer(const GtkMediaPlayer&) = delete;
  GtkMediaPlayer& operator=(const GtkMediaPlayer&) = delete;

  ~GtkMediaPlayer() override {
    // The name goes first, so clients see the player leave before its objects vanish. A player
    // whose publish failed halfway has no owner id and fewer registrations, and just those are
    // undone.
    if (owner_) g_bus_unown_name(owner_);
    for (guint id : registrations_) {
      g_dbus_connection_unregister_object(bus_, id);
    }
    if (node_) g_dbus_node_info_unref(node_);
    g_object_unref(bus_);
  }

  // Registers both interfaces at the one path and then asks for the name. A failure leaves what
  // was already registered for the destructor to clear up.
  Result publish() {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(k_mpris_xml, &error);
    if (!node_) return std::unexpected("media player interface: " + take_error(error));
    static const GDBusInterfaceVTable vtable = {
        on_method_call, on_get_property, on_set_property, {nullptr}};
    // The parsed list of interfaces ends with a null pointer.
    for (GDBusInterfaceInfo** info = node_->interfaces; *info; ++info) {
      guint id = g_dbus_connection_register_object(bus_, k_object_path, *info, &vtable, this,
                                                   nullptr, &error);
      if (!id) return std::unexpected("media player: " + take_error(error));
      registrations_.push_back(id);
    }
    std::string name = "org.mpris.MediaPlayer2." + spec_.name;
    // Asked for last, because clients start calling as soon as the name appears and the objects
    // must be there by then. The request completes later, and with no handlers given its outcome
    // is not reported here.
    owner_ = g_bus_own_name_on_connection(bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
    return {};
  }

  // Sends one PropertiesChanged signal with the properties that differ from the last state. Going
  // from playing to paused on the same track, for instance, sends PlaybackStatus and whichever
  // abilities changed with it, but no metadata. The position is left out, as the interface's
  // description marks it as not announced; clients read it or hear of jumps through Seeked.
  void update(const PlayerState& state) override {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    auto add = [&](const char* name, GVariant* value) {
      g_variant_builder_add(&changed, "{sv}", name, value);
      any = true;
    };
    // A reference to the stored state, not a copy, so the comparisons have to come before the
    // assignment below.
    const PlayerState& old = state_;
    // The first update sends each of these properties, even one that happens to equal its default.
    if (first_ || old.status != state.status) {
      add("PlaybackStatus", g_variant_new_string(status_name(state.status)));
    }
    if (first_ || old.metadata != state.metadata) add("Metadata", metadata_variant(state.metadata));
    if (first_ || old.rate != state.rate) add("Rate", g_variant_new_double(state.rate));
    if (first_ || old.can_play != state.can_play)
      add("CanPlay", g_variant_new_boolean(state.can_play));
    if (first_ || old.can_pause != state.can_pause) {
      add("CanPause", g_variant_new_boolean(state.can_pause));
    }
    if (first_ || old.can_go_next != state.can_go_next) {
      add("CanGoNext", g_variant_new_boolean(state.can_go_next));
    }
    if (first_ || old.can_go_previous != state.can_go_previous) {
      add("CanGoPrevious", g_variant_new_boolean(state.can_go_previous));
    }
    if (first_ || old.can_seek != state.can_seek)
      add("CanSeek", g_variant_new_boolean(state.can_seek));
    state_ = state;
    first_ = false;
    if (!any) {
      // A builder that is never ended has to be cleared, or what it allocated leaks.
      g_variant_builder_clear(&changed);
      return;
    }
    g_dbus_connection_emit_signal(
        bus_, nullptr, k_object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", k_player_interface, &changed, nullptr), nullptr);
  }

  // Tells clients that playback jumped, which they cannot work out from status and rate. It leaves
  // the stored state alone.
  void seeked(std::int64_t position_us) override {
    g_dbus_connection_emit_signal(bus_, nullptr, k_object_path, k_player_interface, "Seeked",
                                  g_variant_new("(x)", position_us), nullptr);
  }

 private:
  // Prefers the live callback, since the stored position is only as fresh as the last update.
  std::int64_t position_now() const {
    return spec_.position ? spec_.position() : state_.position_us;
  }

  // GDBus checks the method and its argument types against the XML before calling this, so the
  // g_variant_get formats below match. Each path answers the invocation exactly once, and
  // answering also gives up our reference to it.
  static void on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkMediaPlayer*>(data);
    std::string_view name = method;
    using Kind = PlayerRequest::Kind;
    PlayerRequest request;
    if (g_str_equal(interface, k_root_interface)) {
      if (name == "Quit") {
        // CanQuit is false: the program ends from its tray, not from a sound menu.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
      }
      // The root interface declares two methods, so what is not Quit is Raise.
      request.kind = Kind::raise;
    } else if (auto plain = plain_request(name)) {
      request.kind = *plain;
    } else if (name == "Seek") {
      request.kind = Kind::seek;
      gint64 offset = 0;
      g_variant_get(parameters, "(x)", &offset);
      request.offset_us = offset;
      // Seek names no track in MPRIS; it applies to whatever is current.
      request.track_id = self->state_.metadata.track_id;
    } else if (name == "SetPosition") {
      request.kind = Kind::set_position;
      const char* track = nullptr;
      gint64 position = 0;
      // The "&o" lends a pointer into the parameters instead of copying the path. Unlike Seek, the
      // request carries the client's own track id and an absolute position.
      g_variant_get(parameters, "(&ox)", &track, &position);
      request.track_id = track ? track : "";
      request.offset_us = position;
    } else {
      // OpenUri ends here: the interface has to declare it, but there is no request for it.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                            "%s is not supported", method);
      return;
    }
    // Answered first: the request may take the window or the page somewhere else.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (request.kind == Kind::seek) {
      // Far past either end is as far as the track goes, not a wrapped-around number.
      std::int64_t target = 0;
      // A seek is relative, and here it becomes a position: at 30000000 an offset of 5000000 gives
      // 35000000. An offset of -45000000 gives -15000000, which is passed on as it is. Only two
      // numbers of the same sign can overflow, so the offset's sign says which end to stop at.
      if (__builtin_add_overflow(request.offset_us, self->position_now(), &target)) {
        target = request.offset_us > 0 ? INT64_MAX : INT64_MIN;
      }
      request.offset_us = target;
    }
    // The last step, with nothing of the player used after it.
    if (self->spec_.on_request) self->spec_.on_request(request);
  }

  // Answers reads from the last state given to update, apart from the position, which is asked for
  // live. Returning null is allowed only with the error set, as at the end.
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*,
                                   const char* interface, const char* property, GError** error,
                                   gpointer data) {
    auto* self = static_cast<GtkMediaPlayer*>(data);
    const PlayerState& state = self->state_;
    std::string_view name = property;
    if (g_str_equal(interface, k_root_interface)) {
      if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(false);
      if (name == "CanRaise") return g_variant_new_boolean(true);
      if (name == "Identity") return g_variant_new_string(self->spec_.identity.c_str());
      if (name == "DesktopEntry") return g_variant_new_string(self->spec_.desktop_entry.c_str());
      if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") {
        // A null array of length zero makes an empty list: no address schemes or file types are
        // taken.
        return g_variant_new_strv(nullptr, 0);
      }
    } else {
      if (name == "PlaybackStatus") return g_variant_new_string(status_name(state.status));
      if (name == "Rate") return g_variant_new_double(state.rate);
      // Both limits are 1.0, which tells clients that the speed cannot be changed.
      if (name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
      if (name == "Metadata") return metadata_variant(state.metadata);
      if (name == "Volume") return g_variant_new_double(1.0);
      if (name == "Position") return g_variant_new_int64(self->position_now());
      if (name == "CanGoNext") return g_variant_new_boolean(state.can_go_next);
      if (name == "CanGoPrevious") return g_variant_new_boolean(state.can_go_previous);
      if (name == "CanPlay") return g_variant_new_boolean(state.can_play);
      if (name == "CanPause") return g_variant_new_boolean(state.can_pause);
      if (name == "CanSeek") return g_variant_new_boolean(state.can_seek);
      if (name == "CanControl") return g_variant_new_boolean(true);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // The page keeps its own volume and speed; a client's setting is taken and ignored, as the
  // interface allows.
  static gboolean on_set_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant*, GError**, gpointer) {
    // TRUE has GDBus tell the client that the write succeeded. Nothing is stored, so the next read
    // gives the same value as before.
    return TRUE;
  }

  GDBusConnection* bus_;
  PlayerSpec spec_;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> registrations_;
  guint owner_ = 0;
  // The state last passed to update: what the next one is compared with, and what property reads
  // return.
  PlayerState state_;
  bool first_ = true;
};

// Suspend is the session manager's flag 4 and the portal's flag 4 alike.
constexpr guint32 k_inhibit_suspend = 4;
// Bounds each call, so a service that never replies still ends in an error, and the chain moves
// on.
constexpr int k_call_timeout_ms = 10'000;
// The prefix records which service granted an inhibition, because each is released in its own way.
// "session:17" is cookie 17 at the session manager; "portal:" is followed by the path of a request
// object.
constexpr std::string_view k_session_token = "session:";
constexpr std::string_view k_portal_token = "portal:";

}  // namespace

// The caller owns the player, and destroying it takes it off the bus. An early return on failure
// does the same for one that is half published.
std::expected<std::unique_ptr<MediaPlayer>, std::string> GtkMedia::publish_player(PlayerSpec spec) {
  assert_main_thread("publish_player");
  GDBusConnection* bus = application_.bus();
  if (!bus) return std::unexpected("no session bus"s);
  auto player = std::make_unique<GtkMediaPlayer>(bus, std::move(spec));
  if (auto published = player->publish(); !published) {
    return std::unexpected(published.error());
  }
  return player;
}

void GtkMedia::set_suspend_inhibited(bool on, std::string_view reason) {
  assert_main_thread("set_suspend_inhibited");
  // Stored before the tracker is asked, because the call that may follow reads it. Switching off
  // needs no reason and keeps the old one.
  if (on) reason_ = reason;
  send(inhibitor_.want(on));
}

// Carries out what the tracker asks for: nothing, a new inhibition, or the release of the one
// held. Replies come back to the tracker, and its answer to them is sent through here again, so a
// wish that changed while a call was under way can be acted on.
void GtkMedia::send(InhibitTracker::Send what) {
  GDBusConnection* bus = application_.bus();
  if (what == InhibitTracker::Send::nothing) return;
  if (!bus) {
    // Without a bus the attempt is reported as failed at once, as no reply will ever come to do
    // it.
    if (what == InhibitTracker::Send::inhibit) send(inhibitor_.inhibited(std::nullopt));
    return;
  }
  if (what == InhibitTracker::Send::inhibit) {
    // Without auto-start, a desktop that has no GNOME session manager fails this call instead of
    // having one launched, and the failure leads on to the portal.
    g_dbus_connection_call(
        bus, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
        "Inhibit",
        g_variant_new("(susu)", identifier_.c_str(), 0u, reason_.c_str(), k_inhibit_suspend),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, k_call_timeout_ms, nullptr,
        on_session_manager_reply, this);
    return;
  }
  std::string_view token = inhibitor_.released();
  if (token.starts_with(k_session_token)) {
    // Cuts off the prefix and reads back the number on_session_manager_reply wrote: "session:17"
    // gives 17.
    auto cookie =
        static_cast<guint32>(std::stoul(std::string(token.substr(k_session_token.size()))));
    // Sent without a callback, so a failed release is not noticed here.
    g_dbus_connection_call(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                           "org.gnome.SessionManager", "Uninhibit", g_variant_new("(u)", cookie),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, k_call_timeout_ms, nullptr,
                           nullptr, nullptr);
  } else if (token.starts_with(k_portal_token)) {
    // Copied into a string because the call needs a path that ends in a null character, which a
    // view does not promise.
    std::string handle(token.substr(k_portal_token.size()));
    g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", handle.c_str(),
                           "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, k_call_timeout_ms, nullptr, nullptr,
                           nullptr);
  }
}

// The first link of the chain: a cookie completes the inhibition, and an error hands over to the
// portal. The tracker is told nothing in between, so for it the two calls are one attempt.
void GtkMedia::on_session_manager_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkMedia*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_error_free(error);
    // Desktops other than GNOME take the request through the portal.
    self->inhibit_by_portal();
    return;
  }
  guint32 cookie = 0;
  // The cookie is the session manager's receipt, and Uninhibit needs the same number later.
  g_variant_get(reply, "(u)", &cookie);
  g_variant_unref(reply);
  self->send(self->inhibitor_.inhibited(std::string(k_session_token) + std::to_string(cookie)));
}

// Makes the same request through the desktop portal. The empty string says that no parent window
// is given, and the reason travels in the options. Unlike the first call, this one lets the bus
// start the service.
void GtkMedia::inhibit_by_portal() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason_.c_str()));
  g_dbus_connection_call(application_.bus(), "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit",
                         "Inhibit", g_variant_new("(sua{sv})", "", k_inhibit_suspend, &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr,
                         on_portal_reply, this);
}

// The second and last link: either way the tracker hears the outcome, and what it then wants is
// sent.
void GtkMedia::on_portal_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkMedia*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    std::string why = take_error(error);
    // Once: a desktop without it stays without it.
    if (!std::exchange(self->told_no_inhibitor_, true)) {
      log_line("[media] the desktop takes no suspend inhibition: " + why);
    }
    // Tells the tracker that no inhibition is held, so there is no token to release later.
    self->send(self->inhibitor_.inhibited(std::nullopt));
    return;
  }
  const char* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // The handle points into the reply, so the token is built before the reply is released. Calling
  // Close on that path is what ends the inhibition.
  std::string token = std::string(k_portal_token) + handle;
  g_variant_unref(reply);
  self->send(self->inhibitor_.inhibited(std::move(token)));
}

}  // namespace sonalto::platform::gtk
