/*
 * Publishes an MPRIS media player on the session bus and asks the desktop not to suspend. A
 * GioMediaPlayer exports two skeletons on one object path: update pushes state out, and client
 * calls such as Next come back through Calls as requests to the owner. Inhibiting is asynchronous:
 * send does what inhibitor_ asks, tries the session manager, then the portal, and the outcome goes
 * back to inhibitor_, whose answer send carries out in turn. The token kept in between tells a
 * later release which peer to address. The destructor cancels calls_, so pending callbacks leave
 * the dead object alone.
 */
#include "platform/gio/media.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "dbus/mpris.h"
#include "platform/gio/gobject_util.h"
#include "platform/process.h"

namespace sonalto::platform::gio {
namespace {

using namespace std::string_literals;

constexpr const char* k_object_path = "/org/mpris/MediaPlayer2";

const char* status_name(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::playing:
      return "Playing";
    case PlaybackStatus::paused:
      return "Paused";
    case PlaybackStatus::stopped:
      return "Stopped";
  }
  // Reached just for a value outside the enumeration; clients then see a stopped player.
  return "Stopped";
}

// Returns a floating variant, which the caller has to sink. Fields without a value are left out of
// the dictionary instead of being sent empty.
GVariant* metadata_variant(const TrackMetadata& metadata) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // g_variant_new_object_path accepts nothing but a valid D-Bus path, so an id that is empty or
  // lacks the leading slash, such as "abc", is replaced by MPRIS's own path for no track.
  const char* track = g_variant_is_object_path(metadata.track_id.c_str())
                          ? metadata.track_id.c_str()
                          : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track));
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

// The generated Player skeleton with two differences: Position is read from the owner when a
// client asks (it moves on between updates and is never signalled), and a client's Rate or
// Volume is taken and ignored, as the interface allows (the page keeps its own).
class PlayerSkeleton {
 public:
  using Position = std::function<std::int64_t()>;

  // The skeleton stores the bare pointer, so the function must stay at that address for as long as
  // clients can ask. GioMediaPlayer passes a member of its own and can be neither copied nor
  // moved.
  static SonaltoDbusMediaPlayer2Player* create(Position* position) {
    GObject* object = G_OBJECT(g_object_new(type(), nullptr));
    g_object_set_data(object, k_position_key, position);
    return SONALTO_DBUS_MEDIA_PLAYER2_PLAYER(object);
  }

 private:
  static constexpr const char* k_position_key = "sonalto-position";

  static GType type() {
    // A GType name can be registered just once in a process, so the result is kept. The subclass
    // adds no fields, hence the parent's sizes.
    static GType registered = 0;
    if (!registered) {
      GTypeQuery parent;
      g_type_query(SONALTO_DBUS_TYPE_MEDIA_PLAYER2_PLAYER_SKELETON, &parent);
      registered = g_type_register_static_simple(
          SONALTO_DBUS_TYPE_MEDIA_PLAYER2_PLAYER_SKELETON, "SonaltoMprisPlayerSkeleton",
          parent.class_size, class_init, parent.instance_size, nullptr, GTypeFlags(0));
    }
    return registered;
  }

  // GObject runs this once, when the class is first used. The parent's get_vtable is saved because
  // the override builds its table from that one.
  static void class_init(gpointer klass, gpointer) {
    auto* skeleton = G_DBUS_INTERFACE_SKELETON_CLASS(klass);
    generated_get_vtable =
        G_DBUS_INTERFACE_SKELETON_CLASS(g_type_class_peek_parent(klass))->get_vtable;
    skeleton->get_vtable = get_vtable;
  }

  // The generated skeleton's vtable, and ours: the same but for two handlers.
  static inline GDBusInterfaceVTable* (*generated_get_vtable)(GDBusInterfaceSkeleton*) = nullptr;
  static inline const GDBusInterfaceVTable* generated = nullptr;

  static GDBusInterfaceVTable* get_vtable(GDBusInterfaceSkeleton* skeleton) {
    // Static because GDBus goes on using the table after this returns. Copying the generated one
    // keeps its method handler, so calls still arrive as the "handle-" signals.
    static GDBusInterfaceVTable vtable;
    generated = generated_get_vtable(skeleton);
    vtable = *generated;
    vtable.get_property = get_property;
    vtable.set_property = set_property;
    return &vtable;
  }

  static GVariant* get_property(GDBusConnection* bus, const char* sender, const char* path,
                                const char* interface, const char* property, GError** error,
                                gpointer data) {
    if (g_str_equal(property, "Position")) {
      // data is the skeleton itself, which carries the pointer that create attached.
      auto* position = static_cast<Position*>(g_object_get_data(G_OBJECT(data), k_position_key));
      return g_variant_new_int64(position && *position ? (*position)() : 0);
    }
    return generated->get_property(bus, sender, path, interface, property, error, data);
  }

  static gboolean set_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant*, GError**, gpointer) {
    // TRUE answers the client with success although nothing was stored, so no change is announced
    // either.
    return TRUE;
  }
};

class GioMediaPlayer final : public MediaPlayer {
 public:
  GioMediaPlayer(GDBusConnection* bus, PlayerSpec spec)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        spec_(std::move(spec)),
        root_(sonalto_dbus_media_player2_skeleton_new()),
        player_(PlayerSkeleton::create(&spec_.position)) {}
  GioMediaPlayer(const GioMediaPlayer&) = delete;
  GioMediaPlayer& operator=(const GioMediaPlayer&) = delete;

  ~GioMediaPlayer() override {
    // The name goes first, so that clients do not find a player whose objects have already been
    // taken away.
    if (owner_) g_bus_unown_name(owner_);
    for (auto* skeleton : {G_DBUS_INTERFACE_SKELETON(root_), G_DBUS_INTERFACE_SKELETON(player_)}) {
      // The handlers were connected with this as their data, and someone else may still hold a
      // reference to the skeleton.
      g_signal_handlers_disconnect_by_data(skeleton, this);
      // publish may have failed before this skeleton was exported, and unexporting is valid just
      // for an exported one.
      if (g_dbus_interface_skeleton_has_connection(skeleton, bus_)) {
        g_dbus_interface_skeleton_unexport(skeleton);
      }
      g_object_unref(skeleton);
    }
    g_object_unref(bus_);
  }

  // The order matters: properties and handlers are set up before the export, and the export comes
  // before the name, so a client that sees the name appear finds a complete player that answers.
  Result publish() {
    sonalto_dbus_media_player2_set_can_quit(root_, FALSE);
    sonalto_dbus_media_player2_set_can_raise(root_, TRUE);
    sonalto_dbus_media_player2_set_has_track_list(root_, FALSE);
    sonalto_dbus_media_player2_set_identity(root_, spec_.identity.c_str());
    sonalto_dbus_media_player2_set_desktop_entry(root_, spec_.desktop_entry.c_str());
    // D-Bus string lists end with a null pointer here, so this is an empty list.
    const char* none[] = {nullptr};
    sonalto_dbus_media_player2_set_supported_uri_schemes(root_, none);
    sonalto_dbus_media_player2_set_supported_mime_types(root_, none);
    g_signal_connect(root_, "handle-raise", G_CALLBACK(Calls::raise), this);
    g_signal_connect(root_, "handle-quit", G_CALLBACK(Calls::quit), this);

    // Equal minimum and maximum tell clients that the speed cannot be changed.
    sonalto_dbus_media_player2_player_set_minimum_rate(player_, 1.0);
    sonalto_dbus_media_player2_player_set_maximum_rate(player_, 1.0);
    sonalto_dbus_media_player2_player_set_volume(player_, 1.0);
    sonalto_dbus_media_player2_player_set_can_control(player_, TRUE);
    // Fills the remaining properties with defaults, so that they hold values before the first
    // update.
    set_state(PlayerState{});
    for (const auto& [signal, handler] : Calls::k_plain) {
      g_signal_connect(player_, signal, handler, this);
    }
    g_signal_connect(player_, "handle-seek", G_CALLBACK(Calls::seek), this);
    g_signal_connect(player_, "handle-set-position", G_CALLBACK(Calls::set_position), this);
    g_signal_connect(player_, "handle-open-uri", G_CALLBACK(Calls::open_uri), this);

    GError* error = nullptr;
    for (auto* skeleton : {G_DBUS_INTERFACE_SKELETON(root_), G_DBUS_INTERFACE_SKELETON(player_)}) {
      if (!g_dbus_interface_skeleton_export(skeleton, bus_, k_object_path, &error)) {
        // The skeleton exported before the failing one is withdrawn by the destructor, since
        // publish_player drops the player on an error.
        return std::unexpected("media player: " + take_error(error));
      }
    }
    std::string name = "org.mpris.MediaPlayer2." + spec_.name;
    // The request is not awaited and has no callbacks. Without flags the bus queues us if another
    // process already owns the name.
    owner_ = g_bus_own_name_on_connection(bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
    return {};
  }

  // The skeleton announces what changed, once per turn of the loop.
  void update(const PlayerState& state) override { set_state(state); }

  // Clients advance the position by themselves from the rate, so a jump has to be signalled
  // separately.
  void seeked(std::int64_t position_us) override {
    sonalto_dbus_media_player2_player_emit_seeked(player_, position_us);
  }

 private:
  // What each call does; the generated skeletons have checked the arguments' types already.
  // Each call is answered first: the request may take the window or the page somewhere else.
  struct Calls {
    // Valid whenever a handler runs, because the destructor disconnects the handlers before the
    // player goes.
    static GioMediaPlayer* self(gpointer data) { return static_cast<GioMediaPlayer*>(data); }

    static gboolean raise(SonaltoDbusMediaPlayer2* root, GDBusMethodInvocation* invocation,
                          gpointer data) {
      sonalto_dbus_media_player2_complete_raise(root, invocation);
      self(data)->request(PlayerRequest::Kind::raise);
      // TRUE marks the call as handled; otherwise the skeleton would answer it a second time with
      // an error.
      return TRUE;
    }

    // CanQuit is false: the program ends from its tray, not from a sound menu.
    static gboolean quit(SonaltoDbusMediaPlayer2* root, GDBusMethodInvocation* invocation,
                         gpointer) {
      sonalto_dbus_media_player2_complete_quit(root, invocation);
      return TRUE;
    }

    // Serves the calls that take no arguments and return nothing, hence the null reply. The kind
    // is a template argument because the signal's one data pointer is already taken by the player.
    template <PlayerRequest::Kind kind>
    static gboolean plain(SonaltoDbusMediaPlayer2Player*, GDBusMethodInvocation* invocation,
                          gpointer data) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self(data)->request(kind);
      return TRUE;
    }

    static inline const std::array<std::pair<const char*, GCallback>, 6> k_plain = {{
        {"handle-next", G_CALLBACK(plain<PlayerRequest::Kind::next>)},
        {"handle-previous", G_CALLBACK(plain<PlayerRequest::Kind::previous>)},
        {"handle-pause", G_CALLBACK(plain<PlayerRequest::Kind::pause>)},
        {"handle-play-pause", G_CALLBACK(plain<PlayerRequest::Kind::play_pause>)},
        {"handle-stop", G_CALLBACK(plain<PlayerRequest::Kind::stop>)},
        {"handle-play", G_CALLBACK(plain<PlayerRequest::Kind::play>)},
    }};

    // Turns the client's relative offset into an absolute target. An offset of -10000000 at
    // position 4000000 gives -6000000 microseconds, which is passed on unclamped, so the receiver
    // has to deal with targets outside the track.
    static gboolean seek(SonaltoDbusMediaPlayer2Player* player, GDBusMethodInvocation* invocation,
                         gint64 offset, gpointer data) {
      sonalto_dbus_media_player2_player_complete_seek(player, invocation);
      auto* me = self(data);
      // Far past either end is as far as the track goes, not a wrapped-around number.
      std::int64_t target = 0;
      // An offset of INT64_MAX at position 1 would overflow and becomes INT64_MAX. Overflow needs
      // both operands on the same side of zero, so the sign of the offset gives the direction.
      if (__builtin_add_overflow(offset, me->position_now(), &target)) {
        target = offset > 0 ? INT64_MAX : INT64_MIN;
      }
      PlayerRequest request{PlayerRequest::Kind::seek, target, me->state_.metadata.track_id};
      me->request(request);
      return TRUE;
    }

    static gboolean set_position(SonaltoDbusMediaPlayer2Player* player,
                                 GDBusMethodInvocation* invocation, const char* track,
                                 gint64 position, gpointer data) {
      sonalto_dbus_media_player2_player_complete_set_position(player, invocation);
      // The position is absolute and goes on unchecked, together with the track the client named,
      // so that the receiver can tell a request meant for another track.
      self(data)->request({PlayerRequest::Kind::set_position, position, track ? track : ""});
      return TRUE;
    }

    static gboolean open_uri(SonaltoDbusMediaPlayer2Player*, GDBusMethodInvocation* invocation,
                             const char*, gpointer) {
      // Answered with an error and not with silence, in line with the empty scheme and type lists
      // in publish.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                            "OpenUri is not supported");
      return TRUE;
    }
  };

  void request(const PlayerRequest& request) {
    // The owner may have given no handler; the call has been answered by then and is simply
    // dropped.
    if (spec_.on_request) spec_.on_request(request);
  }
  void request(PlayerRequest::Kind kind) {
    PlayerRequest plain;
    plain.kind = kind;
    request(plain);
  }

  // Prefers the owner's live value; the position in state_ is as old as the last update.
  std::int64_t position_now() const {
    return spec_.position ? spec_.position() : state_.position_us;
  }

  void set_state(const PlayerState& state) {
    // Kept because a later Seek needs the track id and, without a position function, the position.
    state_ = state;
    sonalto_dbus_media_player2_player_set_playback_status(player_, status_name(state.status));
    // Sinking the floating variant makes the reference ours, so it can be compared and then
    // released below whether or not the skeleton took one of its own.
    GVariant* metadata = g_variant_ref_sink(metadata_variant(state.metadata));
    GVariant* shown = sonalto_dbus_media_player2_player_get_metadata(player_);
    // The skeleton compares values; a variant built afresh is never the same pointer.
    if (!shown || !g_variant_equal(shown, metadata)) {
      sonalto_dbus_media_player2_player_set_metadata(player_, metadata);
    }
    g_variant_unref(metadata);
    sonalto_dbus_media_player2_player_set_rate(player_, state.rate);
    sonalto_dbus_media_player2_player_set_position(player_, state.position_us);
    sonalto_dbus_media_player2_player_set_can_play(player_, state.can_play);
    sonalto_dbus_media_player2_player_set_can_pause(player_, state.can_pause);
    sonalto_dbus_media_player2_player_set_can_go_next(player_, state.can_go_next);
    sonalto_dbus_media_player2_player_set_can_go_previous(player_, state.can_go_previous);
    sonalto_dbus_media_player2_player_set_can_seek(player_, state.can_seek);
  }

  GDBusConnection* bus_;
  // Must stay declared before player_, which is built from its address, and must not be replaced
  // while player_ lives.
  PlayerSpec spec_;
  SonaltoDbusMediaPlayer2* root_;
  SonaltoDbusMediaPlayer2Player* player_;
  // Zero until publish has asked for the name; the destructor relies on that.
  guint owner_ = 0;
  PlayerState state_;
};

// Suspend is the session manager's flag 4 and the portal's flag 4 alike.
constexpr guint32 k_inhibit_suspend = 4;
constexpr int k_call_timeout_ms = 10'000;
// The proxies serve for method calls alone, so loading properties and subscribing to signals would
// be wasted traffic. The last flag keeps a call from launching a peer that is not running.
constexpr auto k_peer_flags = static_cast<GDBusProxyFlags>(
    G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS |
    G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START);
constexpr auto k_portal_flags = static_cast<GDBusProxyFlags>(
    G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS);
// The prefix records who granted an inhibition: "session:42" holds a cookie, while "portal:" is
// followed by an object path.
constexpr std::string_view k_session_token = "session:";
constexpr std::string_view k_portal_token = "portal:";

}  // namespace

std::expected<std::unique_ptr<MediaPlayer>, std::string> GioMedia::publish_player(PlayerSpec spec) {
  assert_main_thread("publish_player");
  GDBusConnection* bus = application_.bus();
  if (!bus) return std::unexpected("no session bus"s);
  auto player = std::make_unique<GioMediaPlayer>(bus, std::move(spec));
  if (auto published = player->publish(); !published) {
    // Leaving here destroys the player, which withdraws whatever publish had exported.
    return std::unexpected(published.error());
  }
  return player;
}

void GioMedia::set_suspend_inhibited(bool on, std::string_view reason) {
  assert_main_thread("set_suspend_inhibited");
  // Stored because the request may go out on a later turn of the loop, once a proxy is ready.
  // Switching off needs no reason, so the old one stays.
  if (on) reason_ = reason;
  send(inhibitor_.want(on));
}

GioMedia::~GioMedia() {
  // A callback still pending then sees a cancelled error and returns before using its pointer to
  // this object. The operations hold their own references to the cancellable, so ours can go at
  // once.
  g_cancellable_cancel(calls_);
  g_object_unref(calls_);
  if (session_manager_) g_object_unref(session_manager_);
  if (portal_) g_object_unref(portal_);
}

// Carries out one step asked for by the tracker. The outcome of an inhibition is reported through
// inhibited, whose answer is the next step, and this is why send is called again with it.
void GioMedia::send(InhibitTracker::Send what) {
  GDBusConnection* bus = application_.bus();
  if (what == InhibitTracker::Send::nothing) return;
  if (!bus) {
    // Without a bus the inhibition has failed already; an empty outcome tells the tracker that
    // there is no token.
    if (what == InhibitTracker::Send::inhibit) send(inhibitor_.inhibited(std::nullopt));
    return;
  }
  if (what == InhibitTracker::Send::inhibit) {
    // The proxy from an earlier request is reused, and the call goes out directly.
    if (session_manager_) return inhibit_by_session_manager();
    // Made once, without waiting on the bus; an absent session manager fails the call itself.
    sonalto_dbus_session_manager_proxy_new(bus, k_peer_flags, "org.gnome.SessionManager",
                                           "/org/gnome/SessionManager", calls_,
                                           on_session_manager_proxy, this);
    return;
  }
  // A release is not cancelled and its answer not awaited: it must reach the peer even when we
  // are going away, it touches nothing of ours, and a failed one leaves nothing to do (the peer
  // drops our inhibition when we leave the bus anyway).
  std::string_view token = inhibitor_.released();
  if (token.starts_with(k_session_token) && session_manager_) {
    // For "session:42" the prefix is cut off and "42" becomes the cookie 42. stoul throws on
    // anything but a number, so the token has to be the one on_session_manager_reply wrote.
    auto cookie =
        static_cast<guint32>(std::stoul(std::string(token.substr(k_session_token.size()))));
    sonalto_dbus_session_manager_call_uninhibit(session_manager_, cookie,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, k_call_timeout_ms,
                                                nullptr, nullptr, nullptr);
  } else if (token.starts_with(k_portal_token)) {
    // Copied because a string_view is not null-terminated, and the proxy needs a C string.
    std::string handle(token.substr(k_portal_token.size()));
    // The inhibition is the request object the portal made: closing it releases it.
    sonalto_dbus_request_proxy_new(
        bus, k_peer_flags, "org.freedesktop.portal.Desktop", handle.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
          // This callback gets no pointer to GioMedia and so works after its destruction too.
          SonaltoDbusRequest* request = sonalto_dbus_request_proxy_new_finish(result, nullptr);
          if (!request) return;
          sonalto_dbus_request_call_close(request, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                          k_call_timeout_ms, nullptr, nullptr, nullptr);
          // The close call under way keeps its own reference to the proxy.
          g_object_unref(request);
        },
        nullptr);
  }
}

void GioMedia::on_session_manager_proxy(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SonaltoDbusSessionManager* proxy = sonalto_dbus_session_manager_proxy_new_finish(result, &error);
  // Must come before data is used: a cancelled call means that the GioMedia behind it is gone. The
  // same holds for the other callbacks that are given calls_.
  if (drop_if_cancelled(error)) return;
  auto* self = static_cast<GioMedia*>(data);
  self->session_manager_ = proxy;
  if (!proxy) {
    // No session manager: the portal is the other way to ask.
    g_error_free(error);
    return self->inhibit_by_portal();
  }
  // Resumes the request that send had to put off while the proxy was being made.
  self->inhibit_by_session_manager();
}

void GioMedia::inhibit_by_session_manager() {
  sonalto_dbus_session_manager_call_inhibit(
      session_manager_, identifier_.c_str(), 0, reason_.c_str(), k_inhibit_suspend,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, k_call_timeout_ms, calls_, on_session_manager_reply, this);
}

void GioMedia::on_session_manager_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  guint32 cookie = 0;
  bool done = sonalto_dbus_session_manager_call_inhibit_finish(SONALTO_DBUS_SESSION_MANAGER(source),
                                                               &cookie, result, &error);
  if (drop_if_cancelled(error)) return;
  auto* self = static_cast<GioMedia*>(data);
  // This covers a refusal, a timeout and a session manager that is not running. The proxy is kept,
  // so the next inhibition asks there first again.
  if (!done) {
    g_error_free(error);
    // Desktops other than GNOME take the request through the portal.
    self->inhibit_by_portal();
    return;
  }
  // A cookie of 42 is stored as "session:42". The tracker may answer with a further step, which
  // send carries out at once.
  self->send(self->inhibitor_.inhibited(std::string(k_session_token) + std::to_string(cookie)));
}

// Runs in two passes when there is no proxy yet: the first starts making it and returns, and the
// callback calls this again with portal_ set. Later inhibitions go straight to the call.
void GioMedia::inhibit_by_portal() {
  if (!portal_) {
    // The portal may be started for the call, unlike the session manager.
    sonalto_dbus_inhibit_proxy_new(
        application_.bus(), k_portal_flags, "org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", calls_,
        [](GObject*, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          SonaltoDbusInhibit* proxy = sonalto_dbus_inhibit_proxy_new_finish(result, &error);
          if (drop_if_cancelled(error)) return;
          auto* self = static_cast<GioMedia*>(data);
          self->portal_ = proxy;
          // The portal is the last resort, so a failure here ends the attempt.
          if (!proxy) return self->no_inhibitor(take_error(error));
          self->inhibit_by_portal();
        },
        this);
    return;
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // The portal takes the reason as an entry in its options, where the session manager has an
  // argument for it.
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason_.c_str()));
  sonalto_dbus_inhibit_call_inhibit(portal_, "", k_inhibit_suspend, g_variant_builder_end(&options),
                                    G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, calls_,
                                    on_portal_reply, this);
}

void GioMedia::on_portal_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gchar* handle = nullptr;
  bool done = sonalto_dbus_inhibit_call_inhibit_finish(SONALTO_DBUS_INHIBIT(source), &handle,
                                                       result, &error);
  if (drop_if_cancelled(error)) return;
  auto* self = static_cast<GioMedia*>(data);
  if (!done) return self->no_inhibitor(take_error(error));
  // The handle is the path of the request object, which send later closes to release the
  // inhibition. It is copied into the token before being freed.
  std::string token = std::string(k_portal_token) + handle;
  g_free(handle);
  self->send(self->inhibitor_.inhibited(std::move(token)));
}

// The common end of a failed portal attempt, whether the proxy or the call went wrong.
void GioMedia::no_inhibitor(const std::string& why) {
  // Once: a desktop without it stays without it.
  if (!std::exchange(told_no_inhibitor_, true)) {
    log_line(no_inhibition_line(why));
  }
  // Done on each failure, logged or not, so that the tracker learns the request is over and that
  // it holds no token.
  send(inhibitor_.inhibited(std::nullopt));
}

}  // namespace sonalto::platform::gio
