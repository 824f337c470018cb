#!/usr/bin/python3
"""The audio music services stream plays in Sonalto: each format through <audio> and through
Media Source Extensions, started by a click in the page as a user starts a track, with no
sound card in the machine; it goes on playing while the window is minimised or hidden in the
tray; the engine says nothing on standard error about missing pieces; and the page sees which
encrypted-media systems the engine offers.

The test files are made here with Debian's ffmpeg: a 440 Hz tone long enough that none ends
while a case watches it. The world has no sound card. The format cases run without a sound server
too: the engine's autoaudiosink then falls back to a sink that keeps time without a device, so
playback runs at its normal pace. The cases about the desktop run PulseAudio with a null sink,
as a desktop runs its sound server, and watch Sonalto's stream arrive there."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST, media_file, reporting_page  # noqa: E402
from desktop import TrayHost  # noqa: E402
from world import ENGINE, check, run, wait_until  # noqa: E402

SECONDS = 30
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
# The bar's buttons from the right end of the window.
BUTTONS = ("close", "maximize", "minimize", "refresh")


# --- the files -----------------------------------------------------------------------------------

# name: (ffmpeg output options, Content-Type the server gives)
ENCODINGS = {
    "aac.m4a": (["-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4"],
                "audio/mp4"),
    "aac.aac": (["-c:a", "aac", "-b:a", "128k", "-f", "adts"], "audio/aac"),
    "mp3.mp3": (["-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"], "audio/mpeg"),
    "opus.webm": (["-c:a", "libopus", "-b:a", "96k", "-f", "webm"], "audio/webm"),
    "opus.ogg": (["-c:a", "libopus", "-b:a", "96k", "-f", "ogg"], "audio/ogg"),
    "vorbis.ogg": (["-c:a", "libvorbis", "-q:a", "3", "-f", "ogg"], "audio/ogg"),
    "vorbis.webm": (["-c:a", "libvorbis", "-q:a", "3", "-f", "webm"], "audio/webm"),
    "flac.flac": (["-c:a", "flac", "-f", "flac"], "audio/flac"),
    "pcm.wav": (["-c:a", "pcm_s16le", "-f", "wav"], "audio/wav"),
    # What streaming players append through Media Source Extensions: an initialisation segment
    # and then fragments of about a second each.
    "aac.frag.mp4": (["-c:a", "aac", "-b:a", "128k", "-movflags",
                      "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000",
                      "-f", "mp4"], "audio/mp4"),
    "opus.mse.webm": (["-c:a", "libopus", "-b:a", "96k", "-cluster_time_limit", "1000",
                       "-f", "webm"], "audio/webm"),
}

_files = {}


def media(name):
    """The bytes of a test file, made on first use."""
    if name not in _files:
        options, _ = ENCODINGS[name]
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            tone = f"sine=frequency=440:sample_rate=48000:duration={SECONDS}"
            subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                            "-f", "lavfi", "-i", tone, "-ac", "2", *options, out],
                           check=True, timeout=60)
            with open(out, "rb") as f:
                _files[name] = f.read()
    return _files[name]


# --- the page ------------------------------------------------------------------------------------

# The page's Play button, where click_play clicks it.
PLAY_BUTTON = """
<button id="play" type="button"
  style="position:fixed;left:100px;top:200px;width:300px;height:90px;font-size:24px">Play</button>
"""

# A player as a streaming service writes one: the test names what to play, a click on Play
# starts it, either straight from the file's URL or by appending the file to a SourceBuffer.
PLAYER = PLAY_BUTTON + """
<script>
(function () {
  var M = window.__player = { job: null, audio: null, errors: [], events: [] };
  function fail(what) { M.errors.push(String(what)); }
  function start(job) {
    var a = document.createElement('audio');
    document.body.appendChild(a);
    M.audio = a;
    ['playing', 'pause', 'ended', 'stalled', 'waiting'].forEach(function (e) {
      a.addEventListener(e, function () { M.events.push(e); });
    });
    a.addEventListener('error', function () {
      fail('media error ' + a.error.code + (a.error.message ? ': ' + a.error.message : ''));
    });
    if (job.mse) {
      var ms = new MediaSource();
      ms.addEventListener('sourceopen', function () {
        var sb;
        try { sb = ms.addSourceBuffer(job.type); } catch (e) {
          fail('addSourceBuffer: ' + e);
          return;
        }
        sb.addEventListener('error', function () { fail('SourceBuffer error'); });
        sb.addEventListener('updateend', function () {
          if (ms.readyState === 'open') ms.endOfStream();
        }, { once: true });
        fetch(job.url).then(function (r) { return r.arrayBuffer(); })
          .then(function (data) { sb.appendBuffer(data); })
          .catch(function (e) { fail('append: ' + e); });
      }, { once: true });
      a.src = URL.createObjectURL(ms);
    } else {
      a.src = job.url;
    }
    a.play().catch(function (e) { fail('play(): ' + e); });
  }
  document.getElementById('play').addEventListener('click', function () {
    if (M.job && !M.audio) start(M.job);
  });
  M.state = function () {
    var a = M.audio;
    return { started: !!a, currentTime: a ? a.currentTime : null, paused: a ? a.paused : null,
             readyState: a ? a.readyState : null, errors: M.errors, events: M.events,
             visibility: document.visibilityState };
  };
})();
</script>
"""


def serve_player(w):
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", PLAYER))
    for name, (_, content_type) in ENCODINGS.items():
        w.service.route(START_HOST, f"/media/{name}", media_file(media(name), content_type))


def start_player(w):
    serve_player(w)
    app = w.start_app()
    win = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    return app, win


def state(w):
    return w.service.page_eval(START_HOST, "__player.state()")


def click_play(w, win, name, type_, mse=False):
    """Names the track to the page and clicks Play with the pointer, as a user would."""
    w.service.page_eval(START_HOST, f"__player.job = {{url: '/media/{name}', "
                                    f"type: '{type_}', mse: {'true' if mse else 'false'}}}; true")
    r = w.service.page_eval(START_HOST, "(function (r) { return {x: r.left, y: r.top, "
                                        "width: r.width, height: r.height}; })"
                                        "(document.getElementById('play').getBoundingClientRect())")
    mark = w.service.mark()
    win.click(int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2))
    click = w.service.wait_for_report("click", host=START_HOST, since=mark, timeout=10)
    check(click["target"] == "play", f"the click landed on {click['target']!r}")


def wait_playing(w, what):
    """Waits for playback to get going and returns the state."""
    def going():
        s = state(w)
        check(not s["errors"], f"{what}: {s['errors']} (events {s['events']})")
        return s if s["started"] and not s["paused"] and s["currentTime"] > 0.2 else None
    return wait_until(going, 20, f"{what} never started playing")


def check_advancing(w, what, by=1.0):
    """Shows currentTime moving on by `by` seconds of media."""
    first = state(w)["currentTime"]

    def moved():
        s = state(w)
        check(not s["errors"], f"{what}: {s['errors']} (events {s['events']})")
        return s if s["currentTime"] >= first + by else None
    return wait_until(moved, 15, f"{what}: currentTime stuck near {first}")


# WebKit and GStreamer tell of a missing element or plugin on stderr ("GStreamer element
# fakevideosink not found. Please install it", "... unless gst-plugins-bad is installed").
ENGINE_COMPLAINT = re.compile(r"(?i)gstreamer|gst-plugins|\bgst_|please install|"
                              r"wasn't able to find|element .*not found")


def engine_complaints(app):
    return [line for line in app.stderr_lines() if ENGINE_COMPLAINT.search(line)]


def check_quiet(app, what):
    complaints = engine_complaints(app)
    check(not complaints, f"{what}: the engine complained on stderr: {complaints}")


class SoundServer:
    """The desktop's sound server: PulseAudio with one null sink, listening where programs look
    for it ($XDG_RUNTIME_DIR/pulse/native)."""

    def __init__(self, w):
        self.w = w
        self.proc = w.spawn(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                             "--use-pid-file=no", "--log-target=stderr",
                             "--load=module-native-protocol-unix auth-anonymous=1",
                             "--load=module-null-sink sink_name=speakers"], name="pulseaudio")
        wait_until(lambda: self._pactl("info"), 10,
                   f"PulseAudio did not start: {self.proc.stderr_tail()}")

    def _pactl(self, *args):
        res = subprocess.run(["pactl", *args], env=self.w.env(), capture_output=True,
                             timeout=10)
        return res.stdout.decode() if res.returncode == 0 else None

    def streams(self):
        """The playback streams the server has, as pactl describes them."""
        return json.loads(self._pactl("--format=json", "list", "sink-inputs") or "[]")


def sonalto_stream(sound):
    """Sonalto's one playback stream on the sound server, once it is there."""
    def found():
        mine = [s for s in sound.streams()
                if s["properties"].get("application.name") == "Sonalto"]
        check(len(mine) <= 1, f"Sonalto has {len(mine)} streams: {mine}")
        return mine[0] if mine else None
    return wait_until(found, 15, "no stream of Sonalto reached the sound server")


# --- the cases -----------------------------------------------------------------------------------

# (case name, file, type the page asks about; through Media Source Extensions?)
FORMATS = (
    ("aac_in_mp4", "aac.m4a", 'audio/mp4; codecs="mp4a.40.2"', False),
    ("aac_adts", "aac.aac", "audio/aac", False),
    ("mp3", "mp3.mp3", "audio/mpeg", False),
    ("opus_in_webm", "opus.webm", 'audio/webm; codecs="opus"', False),
    ("opus_in_ogg", "opus.ogg", 'audio/ogg; codecs="opus"', False),
    ("vorbis_in_ogg", "vorbis.ogg", 'audio/ogg; codecs="vorbis"', False),
    ("vorbis_in_webm", "vorbis.webm", 'audio/webm; codecs="vorbis"', False),
    ("flac", "flac.flac", "audio/flac", False),
    ("wav", "pcm.wav", "audio/wav", False),
    ("aac_in_fragmented_mp4_through_mse", "aac.frag.mp4", 'audio/mp4; codecs="mp4a.40.2"',
     True),
    ("opus_in_webm_through_mse", "opus.mse.webm", 'audio/webm; codecs="opus"', True),
)


def format_case(case, name, type_, mse):
    def test(w):
        app, win = start_player(w)
        if mse:
            supported = w.service.page_eval(START_HOST,
                                            f"MediaSource.isTypeSupported('{type_}')")
            check(supported is True, f"MediaSource.isTypeSupported({type_!r}) is {supported!r}")
        else:
            answer = w.service.page_eval(START_HOST,
                                         f"document.createElement('audio').canPlayType('{type_}')")
            check(answer in ("probably", "maybe"), f"canPlayType({type_!r}) is {answer!r}")
        click_play(w, win, name, type_, mse)
        wait_playing(w, name)
        check_advancing(w, name)
        check_quiet(app, name)
    test.__name__ = f"test_{case}_plays"
    return test


def keeps_playing(w, hide, what):
    sound = SoundServer(w)
    if hide == "close":
        TrayHost(w)  # the tray the window goes into
    app, win = start_player(w)
    click_play(w, win, "aac.frag.mp4", 'audio/mp4; codecs="mp4a.40.2"', mse=True)
    wait_playing(w, "AAC through MSE")
    # Pacing: the bar takes one command per 250 ms; keep clear of the click that started the
    # track.
    time.sleep(0.3)
    width = win.geometry().width
    win.click(width - BUTTON_WIDTH * BUTTONS.index(hide) - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)
    wait_until(lambda: not app.main_windows(visible=True), 10,
               f"the window is still shown ({what})")
    s = check_advancing(w, f"AAC through MSE {what}", by=2.0)
    check(not s["paused"], f"paused {what}: {s}")
    stream = sonalto_stream(sound)
    check(not stream["corked"], f"the sound server has the stream corked {what}: {stream}")
    check_quiet(app, what)


def test_playback_goes_on_while_minimised(w):
    keeps_playing(w, "minimize", "while minimised")


def test_playback_goes_on_while_hidden_in_the_tray(w):
    keeps_playing(w, "close", "while hidden in the tray")


def test_the_sound_server_gets_one_music_stream_named_sonalto(w):
    sound = SoundServer(w)
    app, win = start_player(w)
    check(not sound.streams(), f"streams before playback: {sound.streams()}")
    click_play(w, win, "aac.frag.mp4", 'audio/mp4; codecs="mp4a.40.2"', mse=True)
    wait_playing(w, "AAC through MSE")
    check_advancing(w, "AAC through MSE into PulseAudio")
    stream = sonalto_stream(sound)
    props = stream["properties"]
    check(props.get("media.role") == "music", f"media.role {props.get('media.role')!r}")
    check(not stream["corked"] and not stream["mute"], f"stream {stream}")
    check_quiet(app, "into PulseAudio")


# Key systems a music service may ask for; what the engine here offers is in the README.
KEY_SYSTEMS = ("org.w3.clearkey", "com.widevine.alpha", "com.microsoft.playready",
               "com.apple.fps")
PROBE_KEY_SYSTEMS = """
(function (systems) {
  if (!navigator.requestMediaKeySystemAccess) return Promise.resolve('no EME');
  var config = [{ initDataTypes: ['cenc'],
                  audioCapabilities: [{ contentType: 'audio/mp4; codecs="mp4a.40.2"' }] }];
  return Promise.all(systems.map(function (s) {
    return navigator.requestMediaKeySystemAccess(s, config)
      .then(function () { return s; }, function () { return null; });
  })).then(function (r) { return r.filter(function (s) { return s; }); });
})(%s)
"""


# What a player does for the next track, a playlist or a crossfade: a new element, or a new
# audio context, started by the page's own script long after the click that started the music.
NEXT_TRACK = """(function () {
  var out = window.__next = {};
  var audio = new Audio('/media/mp3.mp3');
  audio.play().then(function () { out.element = 'playing'; },
                    function (e) { out.element = e.name; });
  var context = new AudioContext();
  var oscillator = context.createOscillator();
  oscillator.connect(context.destination);
  oscillator.start();
  context.resume().then(function () { out.context = context.state; },
                        function (e) { out.context = e.name; });
  out.audio = audio;
  return true;
})()"""


def next_track(w):
    w.service.page_eval(START_HOST, NEXT_TRACK)
    return wait_until(lambda: w.service.page_eval(
        START_HOST, "__next.element && __next.context ? {element: __next.element, "
                    "context: __next.context, time: __next.audio.currentTime} : null"),
        10, "the page's own start of the next track never settled")


def test_the_page_starts_the_next_track_by_itself_once_the_user_has_used_it(w):
    app, win = start_player(w)
    # Nobody has touched the page: it may not start sound on its own.
    untouched = w.service.page_eval(START_HOST, NEXT_TRACK) and wait_until(
        lambda: w.service.page_eval(START_HOST, "__next.element || null"), 10,
        "the untouched page's play() never settled")
    check(untouched == "NotAllowedError", f"an untouched page started sound by itself: {untouched}")
    click_play(w, win, "mp3.mp3", "audio/mpeg")
    wait_playing(w, "the first track")
    # The first track is over; the next one comes a few seconds later, without a click (the
    # gap is the case itself).
    w.service.page_eval(START_HOST, "__player.audio.pause(); __player.audio.remove(); true")
    time.sleep(3)
    later = next_track(w)
    check(later["element"] == "playing", f"a new element 3 s after the click: {later}")
    check(later["context"] == "running", f"a new audio context 3 s after the click: {later}")
    wait_until(lambda: w.service.page_eval(START_HOST, "__next.audio.currentTime") > 0.5, 10,
               "the next track did not play on")


# An MP3 decoded whole and played through Web Audio, as players of short sounds and some
# streaming players do.
WEB_AUDIO = """(function () {
  var out = window.__webAudio = { started: false, error: null };
  var context = new AudioContext();
  out.context = context;
  fetch('/media/mp3.mp3').then(function (r) { return r.arrayBuffer(); })
    .then(function (data) { return context.decodeAudioData(data); })
    .then(function (buffer) {
      var source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.start();
      out.started = true;
      return context.resume();
    }).catch(function (e) { out.error = String(e); });
  return true;
})()"""


def test_web_audio_keeps_time_with_a_sound_server(w):
    sound = SoundServer(w)
    app, win = start_player(w)
    click_play(w, win, "mp3.mp3", "audio/mpeg")  # the user's click, as before any real track
    wait_playing(w, "the element")
    w.service.page_eval(START_HOST, "__player.audio.pause(); true")
    w.service.page_eval(START_HOST, WEB_AUDIO)
    wait_until(lambda: w.service.page_eval(START_HOST, "__webAudio.started || __webAudio.error"),
               15, "the decoded MP3 never started")
    check(not w.service.page_eval(START_HOST, "__webAudio.error"),
          w.service.page_eval(START_HOST, "__webAudio.error"))
    t0, c0 = time.monotonic(), w.service.page_eval(START_HOST, "__webAudio.context.currentTime")
    time.sleep(4)  # a clock measured over a span
    t1, c1 = time.monotonic(), w.service.page_eval(START_HOST, "__webAudio.context.currentTime")
    print(f"# Web Audio clock: {c0:.2f} -> {c1:.2f} s over {t1 - t0:.2f} s")
    check(c1 - c0 > (t1 - t0) * 0.7, f"the Web Audio clock moved {c1 - c0:.2f} s in {t1 - t0:.2f} s")
    # WebKit gives Web Audio a role of its own; Chromium gives its streams none, and Sonalto
    # files them all as music.
    role = {"webkitgtk": "webaudio", "chromium": "music"}[ENGINE]
    web_audio = [st for st in sound.streams()
                 if st["properties"].get("application.name") == "Sonalto"
                 and st["properties"].get("media.role") == role and not st["corked"]]
    # Chromium keeps the paused element's stream open for a while beside it, mixing nothing.
    check(len(web_audio) == 1 or (ENGINE == "chromium" and len(web_audio) == 2),
          f"Sonalto's Web Audio stream on the sound server: {web_audio}")


def test_the_page_is_offered_the_engines_key_systems(w):
    # WebKitGTK as Debian builds it has no Encrypted Media Extensions: Sonalto offers the page
    # the standard's calls with no key system behind them. Chromium has ClearKey built in, and
    # Widevine only where a browser installed its module (not here).
    expected = {"webkitgtk": [], "chromium": ["org.w3.clearkey"]}[ENGINE]
    serve_player(w)
    app = w.start_app()
    app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    offered = w.service.page_eval(START_HOST, PROBE_KEY_SYSTEMS % list(KEY_SYSTEMS))
    check(offered == expected, f"the page was offered {offered!r}")


if __name__ == "__main__":
    run([*(format_case(*row) for row in FORMATS),
         test_the_sound_server_gets_one_music_stream_named_sonalto,
         test_playback_goes_on_while_minimised,
         test_playback_goes_on_while_hidden_in_the_tray,
         test_the_page_starts_the_next_track_by_itself_once_the_user_has_used_it,
         test_web_audio_keeps_time_with_a_sound_server,
         test_the_page_is_offered_the_engines_key_systems])
