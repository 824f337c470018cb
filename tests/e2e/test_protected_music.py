#!/usr/bin/python3
"""Protected music, as services sell their catalogue: AAC in fragmented MP4, encrypted with
Common Encryption, played by Shaka Player (vendored from npm in players/) through Encrypted
Media Extensions and Media Source Extensions under ClearKey, the key system every Chromium has.

With the Chromium engine it plays after one click and its time advances; Widevine, which that
engine plays only with a browser's module, is refused where there is none it can load (a file
that merely has the module's name is not one), and the user is told once per start what it needs
and where Sonalto looked. WebKitGTK as Debian builds it has no encrypted media: there the player
is told the key system is not supported, as the standard says, and the user is told once per
start how to get the Chromium build.

The stream is made here: ffmpeg cuts an AAC tone into one-second DASH segments and cenc.py
encrypts them; ffmpeg then decrypts each segment again, which shows the encryption is sound
before any engine sees it."""
import os
import platform
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cenc  # noqa: E402
from desktop import NotificationServer  # noqa: E402
from service import START_HOST, reporting_page  # noqa: E402
from test_media import (PLAY_BUTTON, check_advancing, check_quiet, click_play,  # noqa: E402
                        state, wait_playing)
from test_real_players import PLAYERS, serve_files  # noqa: E402
from world import ENGINE, check, run, wait_until  # noqa: E402

KEY = bytes.fromhex("5a1f0b3c2e4d6f8091a2b3c4d5e6f708")
KID = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")
SECONDS = 12.5


# --- the stream ----------------------------------------------------------------------------------

def _pcm(path, key=None):
    """The samples ffmpeg decodes from `path`, and what it complained of."""
    keyed = ["-decryption_key", key.hex()] if key else []
    res = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", *keyed,
                          "-i", path, "-f", "s16le", "-"], capture_output=True, timeout=60)
    return res.stdout, res.stderr.decode(errors="replace")


def _check_segment(folder, init, clear_init, segment, clear_segment):
    """The encrypted segment decrypts to the clear one's samples, and is noise without the key."""
    joined = {}
    for name, data in (("enc", init + segment), ("clear", clear_init + clear_segment)):
        joined[name] = os.path.join(folder, name + ".mp4")
        with open(joined[name], "wb") as f:
            f.write(data)
    clear, _ = _pcm(joined["clear"])
    decrypted, complaints = _pcm(joined["enc"], KEY)
    check(clear and decrypted == clear and not complaints,
          f"a segment does not decrypt to its clear samples: {complaints}")
    undecrypted, _ = _pcm(joined["enc"])
    check(undecrypted != clear, "a segment plays without its key")


def make_protected_stream(w):
    """The DASH stream under the world's folder, encrypted, made on first use."""
    root = os.path.join(w.dir, "protected")
    if os.path.isdir(root):
        return root
    part = root + ".part"
    os.makedirs(part)
    tone = f"sine=frequency=523:sample_rate=48000:duration={SECONDS}"
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                    "-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "aac", "-b:a", "96k",
                    "-f", "dash", "-seg_duration", "1", "-use_template", "1",
                    "-use_timeline", "0", "track.mpd"], cwd=part, check=True, timeout=60)
    with open(os.path.join(part, "init-stream0.m4s"), "rb") as f:
        clear_init = f.read()
    init = cenc.protect_init(clear_init, KID)
    with open(os.path.join(part, "init-stream0.m4s"), "wb") as f:
        f.write(init)
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(os.listdir(part)):
            if not name.startswith("chunk-"):
                continue
            path = os.path.join(part, name)
            with open(path, "rb") as f:
                clear = f.read()
            segment = cenc.protect_segment(clear, KEY)
            _check_segment(scratch, init, clear_init, segment, clear)
            with open(path, "wb") as f:
                f.write(segment)
    os.rename(part, root)
    return root


# --- the page ------------------------------------------------------------------------------------

# A service's player: Shaka with the license it would fetch given as ClearKey's keys. It keeps
# test_media's __player shape, so that file's helpers read it.
PAGE = PLAY_BUTTON + """
<script src="/players/shaka-player/shaka-player.compiled.js"></script>
<script>
(function () {
  var P = window.__player = { job: null, audio: null, errors: [], events: [] };
  function fail(what) {
    var text = what && what.code ? 'shaka: error ' + what.code : String(what && what.message || what);
    if (P.errors.indexOf(text) < 0) P.errors.push(text);
  }
  shaka.polyfill.installAll();
  var player = new shaka.Player();
  player.configure({ drm: { clearKeys: %(keys)s } });
  player.addEventListener('error', function (e) { fail(e.detail); });
  document.getElementById('play').addEventListener('click', function () {
    if (!P.job || P.audio) return;
    var a = P.audio = document.createElement('audio');
    document.body.appendChild(a);
    ['playing', 'pause', 'ended', 'waiting'].forEach(function (e) {
      a.addEventListener(e, function () { P.events.push(e); });
    });
    player.attach(a).then(function () { return player.load(P.job.url); })
      .then(function () { return a.play(); }).catch(fail);
  });
  P.state = function () {
    var a = P.audio;
    return { started: !!a, currentTime: a ? a.currentTime : null, paused: a ? a.paused : null,
             errors: P.errors, events: P.events };
  };
})();
</script>
"""


def start_protected_player(w):
    root = make_protected_stream(w)
    w.service.route(START_HOST, "/media/*", serve_files(root))
    w.service.route(START_HOST, "/players/*", serve_files(PLAYERS))
    keys = '{"%s": "%s"}' % (KID.hex(), KEY.hex())
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", PAGE % {"keys": keys}))
    app = w.start_app()
    win = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    return app, win


# --- the cases -----------------------------------------------------------------------------------

NOTICE_TITLE = "Sonalto cannot play protected music"


def test_protected_music_plays_where_the_engine_has_encrypted_media(w):
    notes = NotificationServer(w)
    app, win = start_protected_player(w)
    click_play(w, win, "track.mpd", "audio/mp4", mse=True)
    wait_playing(w, "ClearKey through Shaka")
    check_advancing(w, "ClearKey through Shaka", by=2.0)
    check_quiet(app, "ClearKey through Shaka")
    check(not [n for n in notes.shown() if n.get("summary") == NOTICE_TITLE],
          f"a build that plays protected music told the user it cannot: {notes.shown()}")


def test_without_encrypted_media_the_user_is_told_once_what_plays_it(w):
    notes = NotificationServer(w)
    app, win = start_protected_player(w)
    for attempt in range(2):
        click_play(w, win, "track.mpd", "audio/mp4", mse=True)
        # The player hears what the standard gives a browser without the key system it asked
        # for (shaka's "requested key system config unavailable"), not a missing function.
        s = wait_until(lambda: state(w) if state(w)["errors"] else None, 20,
                       "the player never gave up on the protected stream")
        check(s["errors"] == ["shaka: error 6001"], f"the player said {s['errors']}")
        check(not s["currentTime"], f"protected music played without its engine: {s}")
        shown = notes.wait_for(1)
        notices = [n for n in shown if n.get("summary") == NOTICE_TITLE]
        check(len(notices) == 1, f"notices after attempt {attempt + 1}: {shown}")
        body = notices[0].get("body", "")
        check("-DSONALTO_ENGINE=chromium" in body and "from Sonalto's releases" in body,
              f"the notice does not say how to get the Chromium build: {notices[0]}")
        # The service's page again, as after a reload: it asks again, and is not told again.
        mark = w.service.mark()
        w.service.page_eval(START_HOST, "location.reload(); true")
        w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=30)
    asked = [line for line in app.stderr_lines() if line.startswith("[media] the page asked")]
    check(len(asked) == 1 and "org.w3.clearkey" in asked[0], f"the log says {asked}")


# A service's player asking for Widevine as it would for its catalogue: the name of the error.
ASK_WIDEVINE = """
navigator.requestMediaKeySystemAccess('com.widevine.alpha', [{
  initDataTypes: ['cenc'], persistentState: 'optional', distinctiveIdentifier: 'optional',
  audioCapabilities: [{ contentType: 'audio/mp4; codecs="mp4a.40.2"', robustness: 'SW_SECURE_CRYPTO' }]
}]).then(function () { return 'granted'; }, function (e) { return e.name; })
"""


FAKE_MODULE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "platform", "fixtures", "fake_widevine.cpp")


def place_module(w, browser, version, interfaces, library_bytes=None):
    """A module folder as Chrome and Chromium keep one under the home: its manifest, and a library
    built from the test fixture that exports a module's entry points (or the bytes given)."""
    folder = os.path.join(w.home.path, ".config", browser, "WidevineCdm", version)
    arch = "linux_arm64" if platform.machine() == "aarch64" else "linux_x64"
    library = os.path.join(folder, "_platform_specific", arch, "libwidevinecdm.so")
    os.makedirs(os.path.dirname(library))
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        f.write('{"name": "WidevineCdm", "version": "%s", "x-cdm-interface-versions": "%s", '
                '"x-cdm-module-versions": "4"}' % (version, interfaces))
    if library_bytes is not None:
        with open(library, "wb") as f:
            f.write(library_bytes)
    else:
        subprocess.run(["c++", "-shared", "-fPIC", "-s", "-o", library, FAKE_MODULE], check=True,
                       timeout=60)
    return library


def test_the_newest_module_the_engine_can_load_is_the_one_it_gets(w):
    place_module(w, "google-chrome", "4.10.2900.0", "11")
    chosen = place_module(w, "chromium", "4.10.2830.0", "10")
    app, win = start_protected_player(w)
    found = app.wait_for_stderr(r"^\[media\] (no )?Widevine").string
    check(found == f"[media] Widevine 4.10.2830.0 from Chromium: {chosen}. Widevine 4.10.2900.0 "
          "from Chrome needs a newer engine (interface 11); this build supports 10",
          f"the [media] line says {found!r}")
    # Offered, not used: the page never makes keys, so the stand-in module is never loaded.
    answer = w.service.page_eval(START_HOST, ASK_WIDEVINE)
    check(answer == "granted", f"the engine was not handed the module: the page heard {answer!r}")


def test_without_a_widevine_module_the_user_is_told_once_where_sonalto_looked(w):
    # A file of the module's name where Chromium keeps its module, with a manifest this engine
    # could load: it is not a module, and the engine is not handed it.
    library = place_module(w, "chromium", "4.10.2830.0", "10", b"not a module\n")
    notes = NotificationServer(w)
    app, win = start_protected_player(w)
    found = app.wait_for_stderr(r"^\[media\] (no )?Widevine").string
    check(found.startswith("[media] no Widevine module this engine can load")
          and library + " (Widevine 4.10.2830.0 from Chromium) is not a Widevine module: it is "
          "not an ELF file" in found, f"the [media] line says {found!r}")
    for attempt in range(2):
        answer = w.service.page_eval(START_HOST, ASK_WIDEVINE)
        check(answer == "NotSupportedError", f"asked for Widevine, the page heard {answer!r}")
        shown = notes.wait_for(1)
        notices = [n for n in shown if n.get("summary") == NOTICE_TITLE]
        check(len(notices) == 1, f"notices after attempt {attempt + 1}: {shown}")
        body = notices[0].get("body", "")
        check("Widevine module of Chrome or Firefox" in body
              and "~/.config/chromium/WidevineCdm" in body
              and "~/.mozilla/firefox/*/gmp-widevinecdm" in body,
              f"the notice does not say what is needed and where Sonalto looked: {notices[0]}")
        mark = w.service.mark()
        w.service.page_eval(START_HOST, "location.reload(); true")
        w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=30)
    asked = [line for line in app.stderr_lines() if line.startswith("[media] the page asked")]
    check(len(asked) == 1 and "com.widevine.alpha, which the engine refused" in asked[0],
          f"the log says {asked}")


# Each build has its own cases: the stream plays, or the user hears what plays it.
CASES = {
    "chromium": [test_protected_music_plays_where_the_engine_has_encrypted_media,
                 test_the_newest_module_the_engine_can_load_is_the_one_it_gets,
                 test_without_a_widevine_module_the_user_is_told_once_where_sonalto_looked],
    "webkitgtk": [test_without_encrypted_media_the_user_is_told_once_what_plays_it],
}

if __name__ == "__main__":
    run(CASES[ENGINE])
