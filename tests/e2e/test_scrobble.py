#!/usr/bin/python3
"""Scrobbling to ListenBrainz against a stand-in of its API on the test network: the token given
in Sonalto's own dialog (typed as a user would) is checked with the server and kept in the
desktop's keyring (a real gnome-keyring-daemon), never in a file; a track played past half is
announced once as playing now and recorded once as a listen with its fields, also while the
window is hidden in the tray; a pause before half records nothing; what plays offline goes in
order once the network is back; a rate limit is waited out without a listen sent twice; a
refused token is told to the user once.

The page plays a generated 32-second WAV tone (a listen after 16 seconds of it)."""
import json
import os
import sys

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import NotificationServer, TrayHost  # noqa: E402
from listenbrainz import Keyring, ListenBrainz  # noqa: E402
from service import START_HOST, Response, reporting_page  # noqa: E402
from test_media_controls import tone  # noqa: E402
from world import check, run, wait_until  # noqa: E402

SECONDS = 32
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
LOAD_TIMEOUT = 60
# A listen is due 16 s into the tone; bounds for a loaded machine.
LISTEN_TIMEOUT = 90
DIALOG = "^Scrobble to ListenBrainz$"
ENTRY_OFF = "Scrobble to ListenBrainz\u2026"
ENTRY_ON = "Stop Scrobbling to ListenBrainz"

# One element, started by a click on Play; each later track plays in it from the start.
PAGE = """
<button id="play" type="button"
  style="position:fixed;left:100px;top:200px;width:300px;height:90px;font-size:24px">Play</button>
<script>
(function () {
  var P = window.__p = { audio: null };
  P.play = function (title) {
    navigator.mediaSession.metadata = new MediaMetadata(
        { title: title, artist: 'The Band', album: 'The Album' });
    if (!P.audio) P.audio = new Audio('/tone.wav'); else P.audio.currentTime = 0;
    return P.audio.play();
  };
  document.getElementById('play').addEventListener('click', function () { P.play('First'); });
})();
</script>
"""


def page(w, code):
    return w.service.page_eval(START_HOST, code, timeout=15)


def start(w, stored_token=True, env_extra=None):
    """Sonalto on the player's page, with the stand-in and a keyring holding the token."""
    lb = ListenBrainz(w)
    keyring = Keyring(w)
    if stored_token:
        keyring.store(lb.token)
    w.service.route(START_HOST, "/tone.wav",
                    Response(200, tone(SECONDS), "audio/wav", [("Accept-Ranges", "bytes")]))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Orchard Music", PAGE))
    app = w.start_app(env_extra=env_extra)
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
    return app, win, lb, keyring


class Logind:
    """A system bus of the test's own with a stand-in of logind on it, which says the machine
    woke as logind does (PrepareForSleep(false))."""

    def __init__(self, w):
        path = os.path.join(w.dir, f"system-bus-{id(self)}")
        self.address = f"unix:path={path}"
        w.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address={self.address}"], name="system-bus")
        wait_until(lambda: os.path.exists(path), 10, "the system bus did not start")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", GLib.Variant("(su)", ("org.freedesktop.login1", 0)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)

    def wake(self):
        self.bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", GLib.Variant("(b)", (False,)))
        self.bus.flush_sync(None)


def play_first(w, win):
    win.click(250, 245)
    wait_until(lambda: (page(w, "window.__p.audio && window.__p.audio.currentTime") or 0) > 0.5,
               LOAD_TIMEOUT, "the page did not start playing", interval=0.3)


def play_next(w, title):
    page(w, f"window.__p.play({json.dumps(title)}); 1")


def queued(w):
    """The listens in the queue file, none while there is none."""
    if not os.path.exists(w.home.file("scrobbles.json")):
        return []
    return w.home.read_json("scrobbles.json")["listens"]


def tracks(listens):
    return [listen["track_metadata"]["track_name"] for listen in listens]


def test_the_token_given_in_the_dialog_reaches_the_keyring_and_no_file(w):
    host = TrayHost(w)
    app, win, lb, keyring = start(w, stored_token=False)
    item = host.wait_for_item()
    check(ENTRY_OFF in host.menu_outline(item), host.menu_outline(item))
    host.click(item, ENTRY_OFF)
    dialog = w.find_window(DIALOG, pid=app.pid, timeout=20)
    dialog.activate()
    wait_until(dialog.is_active, 10, "the dialog did not take the focus")
    w.type_text(lb.token)
    w.key("Return")
    check_req = w.service.wait_for_request(path="/1/validate-token", timeout=30)
    check(check_req.header("Authorization") == f"Token {lb.token}", check_req.headers)
    check(lb.token not in check_req.target, check_req.target)
    items = wait_until(keyring.items, 20, "the token did not reach the keyring")
    label, attributes, secret = items[0]
    check(len(items) == 1, items)
    check(label == "Sonalto: ListenBrainz token", label)
    check(attributes.get("service") == "listenbrainz", attributes)
    check(attributes.get("xdg:schema") == "app.sonalto.Sonalto.Scrobbler", attributes)
    check(secret == lb.token, "the keyring holds another secret")
    wait_until(lambda: ENTRY_ON in host.menu_outline(item), 10,
               f"the entry did not change: {host.menu_outline(item)}")
    # The user is told whose token it is; nothing on disk or in the log holds the token.
    app.wait_for_stderr(r"\[scrobble\] token valid for the user ana", 10)
    for root, _, names in os.walk(w.home.data_dir):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    check(lb.token.encode() not in f.read(), f"{path} holds the token")
    check(lb.token not in app.stderr(), "the log holds the token")
    # Stopping takes the token out of the keyring again.
    host.click(item, ENTRY_ON)
    wait_until(lambda: not keyring.items(), 20, "the token stayed in the keyring")
    wait_until(lambda: ENTRY_OFF in host.menu_outline(item), 10, host.menu_outline(item))


def test_a_track_played_past_half_is_announced_once_and_listened_once(w):
    TrayHost(w)
    app, win, lb, _ = start(w)
    play_first(w, win)
    # Hidden in the tray (the title bar's close button) it goes on as well.
    win.click(win.geometry().width - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)
    wait_until(lambda: not win.is_viewable(), 15, "close did not hide the window")
    accepted = lb.wait_for_accepted(1, LISTEN_TIMEOUT)
    listen = accepted[0]
    meta = listen["track_metadata"]
    check(meta["artist_name"] == "The Band" and meta["track_name"] == "First", meta)
    check(meta["release_name"] == "The Album", meta)
    info = meta["additional_info"]
    check(info["duration_ms"] == SECONDS * 1000, info)
    check(info["media_player"] == "Sonalto" and info["submission_client"] == "Sonalto", info)
    check(info["submission_client_version"] == "2.0.6", info)
    check(info["music_service"] == "orchard.com", info)
    now = lb.submissions("playing_now")
    check(len(now) == 1, [body for _, body in now])
    check("listened_at" not in now[0][1]["payload"][0], now[0][1])
    # listened_at is when the track started: before the listen, by about half the track.
    sent = lb.submissions("import")[0][0]
    started = sent.wall - listen["listened_at"]
    check(SECONDS / 2 - 3 <= started <= SECONDS / 2 + 15, f"started {started:.1f}s before")
    # The track plays to its end, the program ends: nothing more was sent.
    wait_until(lambda: page(w, "window.__p.audio.ended"), LOAD_TIMEOUT, "the track did not end")
    app.send_signal(15)
    check(app.wait_exit(20) == 0, app.stderr_tail())
    check(len(lb.accepted) == 1 and len(lb.submissions("import")) == 1, lb.accepted)
    check(len(lb.submissions("playing_now")) == 1, "announced again")
    check(queued(w) == [], queued(w))


def test_a_pause_before_half_records_no_listen(w):
    app, win, lb, _ = start(w)
    play_first(w, win)
    wait_until(lambda: lb.submissions("playing_now"), 30, "no playing_now")
    # Paused for longer than the half it never reached, then the page moves on by itself:
    # the next track's listen proves the first had its chance.
    page(w, """window.__p.audio.pause();
               setTimeout(function () { window.__p.play('Second'); }, 20000); 1""")
    accepted = lb.wait_for_accepted(1, LISTEN_TIMEOUT)
    check(tracks(accepted) == ["Second"], tracks(accepted))
    check(len(lb.submissions("playing_now")) == 2, "not each track announced once")


def test_what_plays_offline_is_sent_in_order_when_the_network_is_back(w):
    app, win, lb, _ = start(w)
    w.set_network(False)
    lb.unreachable = True
    play_first(w, win)
    wait_until(lambda: len(queued(w)) == 1, LISTEN_TIMEOUT, "the first listen was not queued")
    play_next(w, "Second")
    wait_until(lambda: len(queued(w)) == 2, LISTEN_TIMEOUT, "the second listen was not queued")
    check(not lb.accepted, lb.accepted)
    lb.unreachable = False
    w.set_network(True)
    accepted = lb.wait_for_accepted(2, 60)
    check(tracks(accepted) == ["First", "Second"], tracks(accepted))
    wait_until(lambda: queued(w) == [], 10, "the queue kept what the server took")


def test_a_listen_queued_before_a_crash_is_sent_once_at_the_next_start(w):
    app, win, lb, _ = start(w)
    lb.unreachable = True
    play_first(w, win)
    wait_until(lambda: len(queued(w)) == 1, LISTEN_TIMEOUT, "the listen was not queued")
    app.wait_for_stderr(r"\[scrobble\] not sent", 30)
    app.kill()  # SIGKILL, as a crash
    lb.unreachable = False
    again = w.start_app()
    accepted = lb.wait_for_accepted(1, LISTEN_TIMEOUT)
    check(tracks(accepted) == ["First"], tracks(accepted))
    wait_until(lambda: queued(w) == [], 10, "the queue kept what the server took")
    again.send_signal(15)
    check(again.wait_exit(20) == 0, again.stderr_tail())
    check(len(lb.accepted) == 1, lb.accepted)


def test_without_a_keyring_the_token_lasts_for_this_run_only(w):
    host = TrayHost(w)
    lb = ListenBrainz(w)
    app = w.start_app()
    app.window(timeout=LOAD_TIMEOUT)
    item = host.wait_for_item()
    host.click(item, ENTRY_OFF)
    dialog = w.find_window(DIALOG, pid=app.pid, timeout=20)
    dialog.activate()
    wait_until(dialog.is_active, 10, "the dialog did not take the focus")
    w.type_text(lb.token)
    w.key("Return")
    app.wait_for_stderr(r"\[scrobble\] the token is kept for this run only", 30)
    wait_until(lambda: ENTRY_ON in host.menu_outline(item), 10, host.menu_outline(item))
    for root, _, names in os.walk(w.home.data_dir):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    check(lb.token.encode() not in f.read(), f"{path} holds the token")


def test_a_rate_limit_is_waited_out_and_each_listen_accepted_once(w):
    app, win, lb, _ = start(w)
    lb.answers = [(429, [("X-RateLimit-Limit", "30"), ("X-RateLimit-Remaining", "0"),
                         ("X-RateLimit-Reset-In", "3")])]
    play_first(w, win)
    accepted = lb.wait_for_accepted(1, LISTEN_TIMEOUT)
    check(tracks(accepted) == ["First"], tracks(accepted))
    tries = [r for r, _ in lb.submissions("import")]
    check(len(tries) == 2, f"{len(tries)} submissions")
    waited = tries[1].time - tries[0].time
    check(waited >= 2.9, f"tried again after {waited:.1f}s")
    app.wait_for_stderr(r"\[scrobble\] not sent \(429", 5)
    app.send_signal(15)
    check(app.wait_exit(20) == 0, app.stderr_tail())
    check(len(lb.accepted) == 1, lb.accepted)


def test_a_wake_sends_what_waited_at_once(w):
    logind = Logind(w)
    app, win, lb, _ = start(w, env_extra={"DBUS_SYSTEM_BUS_ADDRESS": logind.address})
    lb.answers = [(429, [("X-RateLimit-Reset-In", "600")])]
    play_first(w, win)
    # The next try is ten minutes away; the machine sleeps and wakes meanwhile.
    app.wait_for_stderr(r"\[scrobble\] not sent \(429.*trying again in 600 s", LISTEN_TIMEOUT)
    check(not lb.accepted, lb.accepted)
    logind.wake()
    accepted = lb.wait_for_accepted(1, LISTEN_TIMEOUT)
    check(tracks(accepted) == ["First"], tracks(accepted))
    check(len(lb.submissions("import")) == 2, "not sent once more after the wake")


def test_a_refused_token_is_told_once_and_the_listens_kept(w):
    notifications = NotificationServer(w)
    app, win, lb, keyring = start(w)
    lb.token = "another"  # the user's token was revoked
    play_first(w, win)
    shown = notifications.wait_for(1, LISTEN_TIMEOUT)
    refusals = [n for n in shown if "refused" in n.get("summary", "")]
    check(len(refusals) == 1, shown)
    check(ENTRY_OFF in refusals[0].get("body", ""), refusals[0])
    # A second listen stays in the queue and tells nothing new.
    play_next(w, "Second")
    wait_until(lambda: len(queued(w)) == 2, LISTEN_TIMEOUT, "the second listen was not queued")
    check(len(lb.submissions("import")) == 1, "sent again after the refusal")
    check(len([n for n in notifications.shown() if "refused" in n.get("summary", "")]) == 1,
          notifications.shown())
    check([listen["track"] for listen in queued(w)] == ["First", "Second"], queued(w))


if __name__ == "__main__":
    run([test_the_token_given_in_the_dialog_reaches_the_keyring_and_no_file,
         test_a_track_played_past_half_is_announced_once_and_listened_once,
         test_a_pause_before_half_records_no_listen,
         test_what_plays_offline_is_sent_in_order_when_the_network_is_back,
         test_a_listen_queued_before_a_crash_is_sent_once_at_the_next_start,
         test_without_a_keyring_the_token_lasts_for_this_run_only,
         test_a_rate_limit_is_waited_out_and_each_listen_accepted_once,
         test_a_wake_sends_what_waited_at_once,
         test_a_refused_token_is_told_once_and_the_listens_kept])
