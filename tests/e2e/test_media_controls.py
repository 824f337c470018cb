#!/usr/bin/python3
"""The desktop's media controls see Sonalto as itself: one MPRIS player on the session bus with
Sonalto's name and desktop entry, the page's title, artist, album, artwork and position, Next
and Previous only when the page handles them, play and pause that reach the page, and Raise
bringing back a window hidden in the tray. Asked with playerctl, as media keys and sound menus
ask, and with plain D-Bus calls. While the page plays, the session manager (a stand-in here) is
asked not to suspend the machine, and let go when playback pauses; playback keeps time with
the window minimised or hidden in the tray.

The page plays a generated WAV tone; the world has no sound card, and the engine then plays
into a sink that keeps time without one."""
import io
import json
import math
import os
import re
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost, install_recording_browser  # noqa: E402
from service import START_HOST, Response, reporting_page  # noqa: E402
from world import check, run, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 60
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
MPRIS = "org.mpris.MediaPlayer2"
PLAYER = f"{MPRIS}.Player"
BUS_NAME = f"{MPRIS}.sonalto"
# Bounds for a loaded machine: generous, never slept through.
LOAD_TIMEOUT = 60
POLL_TIMEOUT = 15

_tones = {}


def tone(seconds=SECONDS):
    """A quiet 440 Hz tone, mono 8 kHz, by default long enough that no case sees it end."""
    if seconds not in _tones:
        rate = 8000
        frames = b"".join(struct.pack("<h", int(3000 * math.sin(i * 2 * math.pi * 440 / rate)))
                          for i in range(int(rate * seconds)))
        buf = io.BytesIO()
        with wave.open(buf, "wb") as f:
            f.setnchannels(1)
            f.setsampwidth(2)
            f.setframerate(rate)
            f.writeframes(frames)
        _tones[seconds] = buf.getvalue()
    return _tones[seconds]


# A player as services write one: an element made in script (never in the document), started
# by a click on Play.
PAGE = """
<button id="play" type="button"
  style="position:fixed;left:100px;top:200px;width:300px;height:90px;font-size:24px">Play</button>
<a id="out" href="https://elsewhere.example/path" target="_blank"
  style="position:fixed;left:100px;top:350px;width:300px;height:90px;display:block">Elsewhere</a>
<script>
(function () {
  var P = window.__p = { audio: null, calls: [] };
  document.getElementById('play').addEventListener('click', function () {
    if (P.audio) return;
    P.audio = new Audio('/tone.wav');
    P.audio.play().catch(function (e) { P.calls.push('play failed: ' + e); });
  });
})();
</script>
"""


def start_playing(w, env_extra=None):
    w.service.route(START_HOST, "/tone.wav",
                    Response(200, tone(), "audio/wav", [("Accept-Ranges", "bytes")]))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Orchard Music", PAGE))
    app = w.start_app(env_extra=env_extra)
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
    win.click(250, 245)
    wait_until(lambda: (page(w, "window.__p.audio && window.__p.audio.currentTime") or 0) > 0.5,
               LOAD_TIMEOUT, "the page did not start playing", interval=0.3)
    return app, win


def page(w, code):
    return w.service.page_eval(START_HOST, code, timeout=POLL_TIMEOUT)


def playerctl(w, *args, check_rc=True):
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "DBUS_SESSION_BUS_ADDRESS": w.dbus_address}
    res = subprocess.run(["playerctl", *args], env=env, capture_output=True, text=True, timeout=30)
    if check_rc and res.returncode != 0:
        raise AssertionError(f"playerctl {' '.join(args)}: exit {res.returncode}: {res.stderr}")
    return res.stdout.strip()


def get(w, interface, prop):
    """A property of Sonalto's player, by a plain D-Bus call, as gdbus prints it."""
    out = w.gdbus("call", "--session", "--dest", BUS_NAME, "--object-path",
                  "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
                  interface, prop)
    return out.strip()


def call(w, interface, method):
    w.gdbus("call", "--session", "--dest", BUS_NAME, "--object-path", "/org/mpris/MediaPlayer2",
            "--method", f"{interface}.{method}")


def mpris_names(w):
    return sorted(n for n in w.bus_names() if n.startswith(MPRIS + "."))


def current_time(w):
    return page(w, "window.__p.audio.currentTime")


def check_keeps_time(w, seconds, what):
    """The page's audio advances by about the time that passes."""
    before, t0 = current_time(w), time.monotonic()
    time.sleep(seconds)  # a clock measured over a span, not a wait for an event
    after, t1 = current_time(w), time.monotonic()
    played, passed = after - before, t1 - t0
    check(played > passed * 0.7, f"{what}: played {played:.2f}s of {passed:.2f}s")


class SessionManager:
    def __init__(self, w):
        self.log = os.path.join(w.dir, f"session-manager-{os.getpid()}-{id(self)}.log")
        open(self.log, "w").close()
        self.proc = w.spawn(["/usr/bin/python3", os.path.join(HERE, "helpers",
                                                             "session_manager.py"), self.log],
                            name="session-manager")
        wait_until(lambda: os.path.exists(self.log + ".ready"), 10,
                   "the session manager did not take the bus")

    def calls(self):
        with open(self.log) as log:
            return [json.loads(line) for line in log if line.strip()]

    def held(self):
        """Cookies inhibited and not yet released."""
        cookies = []
        for c in self.calls():
            if c["call"] == "Inhibit":
                cookies.append(c["cookie"])
            elif c["cookie"] in cookies:
                cookies.remove(c["cookie"])
        return cookies


# --- cases ---------------------------------------------------------------------------------------

def test_one_player_for_sonalto_that_names_itself(w):
    app, win = start_playing(w)
    # The engine's own player would show up within moments of playback starting, on the
    # engine's schedule: nothing of ours comes after it to wait for.
    time.sleep(2)
    check(mpris_names(w) == [BUS_NAME], f"players on the bus: {mpris_names(w)}")
    check(playerctl(w, "-l").split() == ["sonalto"], f"playerctl -l: {playerctl(w, '-l')!r}")
    check(get(w, MPRIS, "Identity") == "(<'Sonalto'>,)", get(w, MPRIS, "Identity"))
    check(get(w, MPRIS, "DesktopEntry") == "(<'app.sonalto.Sonalto'>,)",
          get(w, MPRIS, "DesktopEntry"))
    check(get(w, MPRIS, "CanRaise") == "(<true>,)", get(w, MPRIS, "CanRaise"))
    check(playerctl(w, "-p", "sonalto", "status") == "Playing", playerctl(w, "status"))
    check(app.alive(), "the program ended")
    # The engine's processes, kept off the desktop's bus, say nothing about it.
    noise = [line for line in app.stderr_lines() if not line.startswith("[")
             and re.search(r"D-?Bus|MPRIS|CRITICAL|WARNING", line, re.I)]
    check(not noise, f"standard error: {noise}")


def test_the_pages_metadata_and_position(w):
    host = TrayHost(w)
    app, win = start_playing(w)
    item = host.wait_for_item()
    page(w, """navigator.mediaSession.metadata = new MediaMetadata({
        title: 'Blue in Green', artist: 'Miles Davis', album: 'Kind of Blue',
        artwork: [{src: 'https://music.orchard.com/art/96.jpg', sizes: '96x96'},
                  {src: 'https://music.orchard.com/art/512.jpg', sizes: '512x512'}]}); 1""")
    wait_until(lambda: playerctl(w, "-p", "sonalto", "metadata", "title") == "Blue in Green",
               POLL_TIMEOUT, "the page's title did not reach the player", interval=0.3)
    fields = {k: playerctl(w, "-p", "sonalto", "metadata", k)
              for k in ("artist", "album", "mpris:artUrl", "mpris:length")}
    check(fields["artist"] == "Miles Davis", f"{fields}")
    check(fields["album"] == "Kind of Blue", f"{fields}")
    check(fields["mpris:artUrl"] == "https://music.orchard.com/art/512.jpg", f"{fields}")
    check(fields["mpris:length"] == str(SECONDS * 1_000_000), f"{fields}")
    # The window's title and the tray's tooltip say it too.
    playing = "Blue in Green \u2013 Miles Davis"
    wait_until(lambda: win.title() == playing, POLL_TIMEOUT,
               f"the window's title did not say what plays: {win.title()!r}")
    wait_until(lambda: host.prop(item, "ToolTip")[2] == playing, POLL_TIMEOUT,
               f"the tray's tooltip did not say what plays: {host.prop(item, 'ToolTip')}")
    # The position a client reads is where the page is, and moves on between reads.
    first = float(playerctl(w, "-p", "sonalto", "position"))
    check(abs(first - current_time(w)) < 1.5, f"position {first} vs page {current_time(w)}")
    time.sleep(2.5)  # a position measured over a span
    second = float(playerctl(w, "-p", "sonalto", "position"))
    check(1.5 < second - first < 4.5, f"position went from {first} to {second} in 2.5s")
    check(abs(second - current_time(w)) < 1.5, f"position {second} vs page {current_time(w)}")


def watch_titles(w):
    """A listener on the bus for the player's announced titles; returns a reader of them."""
    proc = w.spawn(["/usr/bin/python3", os.path.join(HERE, "helpers", "mpris_watch.py")],
                   name="mpris-watch")

    def lines():
        with open(proc.stdout_path) as out:
            return [json.loads(line) for line in out if line.strip()]
    wait_until(lambda: any(line.get("ready") for line in lines()), 10,
               "the bus listener did not start")
    return lambda: [line for line in lines() if "title" in line]


def test_a_new_title_reaches_the_desktop_as_the_page_sets_it_also_while_paused(w):
    app, win = start_playing(w)
    titles = watch_titles(w)
    page(w, "window.__p.audio.pause(); 1")
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Paused", POLL_TIMEOUT,
               "status not Paused after the page paused")
    delays = []
    # Nothing is polled: a title set while paused reaches the desktop on its own, each time.
    for n in range(5):
        name = f"Track {n}"
        set_at = page(w, f"""navigator.mediaSession.metadata = new MediaMetadata({{
            title: {json.dumps(name)}, artist: 'Someone'}}); Date.now() / 1000""")
        heard = wait_until(lambda: [t for t in titles() if t["title"] == name], POLL_TIMEOUT,
                           f"{name} did not reach the bus", interval=0.05)
        delays.append(heard[0]["t"] - set_at)
    check(playerctl(w, "-p", "sonalto", "metadata", "title") == "Track 4",
          playerctl(w, "-p", "sonalto", "metadata", "title"))
    print(f"# page sets a title -> the bus announces it: "
          f"{', '.join(f'{d * 1000:.0f}' for d in delays)} ms (median "
          f"{sorted(delays)[len(delays) // 2] * 1000:.0f} ms)")
    # A lone surrogate in a title costs that character, not the track.
    page(w, r"""navigator.mediaSession.metadata = new MediaMetadata({
        title: 'Broken \ud800 Title', artist: 'Someone'}); 1""")
    wait_until(lambda: playerctl(w, "-p", "sonalto", "metadata", "title") == "Broken \ufffd Title",
               POLL_TIMEOUT, "a title with a lone surrogate did not reach the player")


def test_play_and_pause_reach_the_page(w):
    app, win = start_playing(w)
    playerctl(w, "-p", "sonalto", "pause")
    wait_until(lambda: page(w, "window.__p.audio.paused"), POLL_TIMEOUT,
               "pause did not pause the page", interval=0.3)
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Paused", POLL_TIMEOUT,
               "status not Paused after pause", interval=0.3)
    at = current_time(w)
    time.sleep(1.5)  # a clock that must stand still over a span
    check(abs(current_time(w) - at) < 0.1, "the page went on playing after pause")
    playerctl(w, "-p", "sonalto", "play-pause")
    wait_until(lambda: not page(w, "window.__p.audio.paused"), POLL_TIMEOUT,
               "play-pause did not resume the page")
    wait_until(lambda: current_time(w) > at + 0.5, POLL_TIMEOUT, "the page did not play on")
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Playing", POLL_TIMEOUT,
               "status not Playing after play-pause")
    # A plain D-Bus call does the same.
    call(w, PLAYER, "Pause")
    wait_until(lambda: page(w, "window.__p.audio.paused"), POLL_TIMEOUT,
               "Pause over D-Bus did not pause the page")


def test_next_and_previous_only_when_the_page_handles_them(w):
    app, win = start_playing(w)
    # The page's report that it plays carries what it handles too.
    wait_until(lambda: playerctl(w, "-p", "sonalto", "status") == "Playing", POLL_TIMEOUT,
               "status not Playing while the page plays")
    check(get(w, PLAYER, "CanGoNext") == "(<false>,)", f"CanGoNext {get(w, PLAYER, 'CanGoNext')}")
    check(get(w, PLAYER, "CanGoPrevious") == "(<false>,)", get(w, PLAYER, "CanGoPrevious"))
    playerctl(w, "-p", "sonalto", "next", check_rc=False)
    page(w, """navigator.mediaSession.setActionHandler('nexttrack', function () {
        window.__p.calls.push('next'); }); 1""")
    wait_until(lambda: get(w, PLAYER, "CanGoNext") == "(<true>,)", POLL_TIMEOUT,
               "CanGoNext stayed false with a handler")
    check(get(w, PLAYER, "CanGoPrevious") == "(<false>,)", "previous came with next")
    playerctl(w, "-p", "sonalto", "next")
    wait_until(lambda: page(w, "window.__p.calls").count("next") == 1, POLL_TIMEOUT,
               "next did not reach the handler", interval=0.3)
    page(w, "navigator.mediaSession.setActionHandler('nexttrack', null); 1")
    wait_until(lambda: get(w, PLAYER, "CanGoNext") == "(<false>,)", POLL_TIMEOUT,
               "CanGoNext stayed true once the handler was gone")


def test_raise_brings_back_a_window_hidden_in_the_tray(w):
    TrayHost(w)
    app, win = start_playing(w)
    width = win.geometry().width
    win.click(width - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)
    wait_until(lambda: not win.is_viewable(), POLL_TIMEOUT, "close did not hide the window")
    check_keeps_time(w, 3, "hidden in the tray")
    call(w, MPRIS, "Raise")
    win = app.shown_window(timeout=POLL_TIMEOUT)
    wait_until(lambda: win.is_viewable() and win.wm_state() == "Normal", POLL_TIMEOUT,
               f"Raise did not show the window: WM_STATE {win.wm_state()}")
    wait_until(lambda: (w.active_window() or win).id == win.id and w.active_window(),
               POLL_TIMEOUT, "Raise did not focus the window")
    w.press_until("alt+F9", lambda: win.wm_state() == "Iconic", "alt+F9 did not minimise")
    check_keeps_time(w, 3, "minimised")
    playerctl(w, "-p", "sonalto", "play-pause")
    wait_until(lambda: page(w, "window.__p.audio.paused"), POLL_TIMEOUT,
               "play-pause did not reach a minimised window's page")


def test_programs_sonalto_starts_get_the_desktops_bus(w):
    # The engine's processes are pointed at a bus of Sonalto's own; the browser a link opens
    # must still find the desktop's.
    record = install_recording_browser(w, with_bus=True)
    app, win = start_playing(w)
    win.click(250, 395)
    opened = wait_until(lambda: os.path.exists(record) and open(record).read(), POLL_TIMEOUT,
                        "the default browser was not asked to open the link")
    check(opened.split() == ["https://elsewhere.example/path", w.dbus_address],
          f"the browser got {opened!r}, the desktop's bus is {w.dbus_address}")


def test_the_session_does_not_suspend_while_music_plays(w):
    manager = SessionManager(w)
    app, win = start_playing(w)
    wait_until(lambda: manager.held(), POLL_TIMEOUT,
               f"no inhibition while playing: {manager.calls()}")
    first = manager.calls()[0]
    check(first["flags"] & 4, f"the inhibition does not cover suspend: {first}")
    check(first["app"] == "app.sonalto.Sonalto", f"{first}")
    check(len(manager.held()) == 1, f"more than one inhibition: {manager.calls()}")
    playerctl(w, "-p", "sonalto", "pause")
    wait_until(lambda: not manager.held(), POLL_TIMEOUT,
               f"the inhibition outlived the pause: {manager.calls()}")
    releases = [c for c in manager.calls() if c["call"] == "Uninhibit"]
    check(len(releases) == 1 and releases[0]["known"], f"{manager.calls()}")
    playerctl(w, "-p", "sonalto", "play")
    wait_until(lambda: len(manager.held()) == 1, POLL_TIMEOUT,
               f"no inhibition when playing again: {manager.calls()}")
    app.send_signal(15)
    check(app.wait_exit(30) == 0, "the program did not end on SIGTERM")


if __name__ == "__main__":
    run([
        test_one_player_for_sonalto_that_names_itself,
        test_the_pages_metadata_and_position,
        test_a_new_title_reaches_the_desktop_as_the_page_sets_it_also_while_paused,
        test_play_and_pause_reach_the_page,
        test_next_and_previous_only_when_the_page_handles_them,
        test_raise_brings_back_a_window_hidden_in_the_tray,
        test_the_session_does_not_suspend_while_music_plays,
        test_programs_sonalto_starts_get_the_desktops_bus,
    ])
