#!/usr/bin/python3
"""Music plays in Sonalto through the web players services really use, vendored from npm in
players/: hls.js with HLS and Shaka Player with DASH, both feeding the engine through Media
Source Extensions. One click on Play starts a two-track playlist; a seek lands and play
goes on from there; when the first track ends the page loads the second into the same player
with no new click, and it plays; and the desktop's media controls show each track's title,
artist, album and length as the page announces them, until the last track ends.

The streams are made here with Debian's ffmpeg: AAC tones of a few seconds, a different pitch
per track, cut into segments of a second."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST, Response, WaitTimeout, media_file, reporting_page  # noqa: E402
from test_media import (PLAY_BUTTON, check_advancing, check_quiet, click_play,  # noqa: E402
                        state, wait_playing)
from test_media_controls import BUS_NAME, playerctl  # noqa: E402
from world import check, run, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PLAYERS = os.path.join(HERE, "players")
MPRIS_PLAYER = BUS_NAME.rsplit(".", 1)[1]

# The first track is long enough to be seen playing, seeked and ended; the second differs in
# length, so a duration left over from the first shows. Whole seconds can leave a last segment
# of a single frame that ffmpeg writes with no duration: it buffers nothing, and hls.js then
# never ends the stream.
TRACKS = (
    {"title": "Harbour Lights", "artist": "The Tidal Hours", "album": "Low Water",
     "hz": 440, "seconds": 8.5},
    {"title": "Salt Road", "artist": "Mira Okafor", "album": "Inland",
     "hz": 660, "seconds": 6.5},
)
SEEK_TO = 4.0

CONTENT_TYPES = {
    ".m3u8": "application/vnd.apple.mpegurl",
    ".mpd": "application/dash+xml",
    ".mp4": "audio/mp4",
    ".m4s": "audio/mp4",
    ".js": "text/javascript",
}


# --- the streams ---------------------------------------------------------------------------------

def _ffmpeg(track, out_dir, options, name):
    os.makedirs(out_dir, exist_ok=True)
    tone = f"sine=frequency={track['hz']}:sample_rate=48000:duration={track['seconds']}"
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                    "-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "aac", "-b:a", "96k",
                    *options, name], cwd=out_dir, check=True, timeout=60)


# format: (how ffmpeg cuts it, the manifest the player loads)
FORMATS = {
    "hls": (["-f", "hls", "-hls_segment_type", "fmp4", "-hls_time", "1",
             "-hls_playlist_type", "vod", "-hls_fmp4_init_filename", "init.mp4",
             "-hls_segment_filename", "seg%d.m4s", "-master_pl_name", "master.m3u8"],
            "track.m3u8", "master.m3u8"),
    "dash": (["-f", "dash", "-seg_duration", "1", "-use_template", "1", "-use_timeline", "0",
              "-adaptation_sets", "id=0,streams=a"], "track.mpd", "track.mpd"),
}


def make_streams(w):
    """Both tracks in both formats under the world's folder, made on first use."""
    root = os.path.join(w.dir, "streams")
    if not os.path.isdir(root):
        for fmt, (options, name, _) in FORMATS.items():
            for n, track in enumerate(TRACKS, 1):
                _ffmpeg(track, os.path.join(root + ".part", fmt, str(n)), options, name)
        os.rename(root + ".part", root)
    return root


def manifest(fmt, n):
    return f"/media/{fmt}/{n}/{FORMATS[fmt][2]}"


def serve_files(root):
    """A route handler for the files under `root`, typed by their names, with byte ranges."""
    root = os.path.realpath(root)

    def handler(req):
        rel = req.path.split("/", 2)[2]
        path = os.path.realpath(os.path.join(root, rel))
        kind = CONTENT_TYPES.get(os.path.splitext(path)[1])
        if not path.startswith(root + os.sep) or not kind or not os.path.isfile(path):
            return Response(404, b"", "text/plain")
        with open(path, "rb") as f:
            return media_file(f.read(), kind)(req)
    return handler


# --- the page ------------------------------------------------------------------------------------

# A playlist page as services write one around these players: the test names the first track,
# a click on Play starts it, and each track's end loads the next into the same player. It keeps
# test_media's __player shape, so that file's helpers read it.
PAGE = PLAY_BUTTON + """
<script src="%(script)s"></script>
<script>
(function () {
  var playlist = %(playlist)s;
  var P = window.__player = { job: null, audio: null, track: -1, errors: [], events: [] };
  function fail(what) { P.errors.push(String(what && what.message || what)); }
  window.addEventListener('error', function (e) { fail(e.message); });

  var engines = {
    'hls.js': function (audio) {
      var hls = new Hls();
      hls.on(Hls.Events.ERROR, function (_, data) {
        if (data.fatal) fail('hls.js: ' + data.type + ' ' + data.details);
      });
      hls.attachMedia(audio);
      return function (url) {
        return new Promise(function (resolve) {
          hls.once(Hls.Events.MANIFEST_PARSED, resolve);
          hls.loadSource(url);
        });
      };
    },
    'shaka': function (audio) {
      shaka.polyfill.installAll();
      if (!shaka.Player.isBrowserSupported()) fail('shaka: browser not supported');
      var player = new shaka.Player();
      player.addEventListener('error', function (e) { fail('shaka: error ' + e.detail.code); });
      var attached = player.attach(audio);
      return function (url) { return attached.then(function () { return player.load(url); }); };
    }
  };

  function play(n) {
    var t = playlist[n];
    P.track = n;
    navigator.mediaSession.metadata = new MediaMetadata({
      title: t.title, artist: t.artist, album: t.album });
    P.load(t.url).then(function () { return P.audio.play(); }).catch(fail);
  }

  document.getElementById('play').addEventListener('click', function () {
    if (!P.job || P.audio) return;
    var a = P.audio = document.createElement('audio');
    document.body.appendChild(a);
    ['playing', 'pause', 'seeked', 'ended', 'waiting'].forEach(function (e) {
      a.addEventListener(e, function () { P.events.push(e); });
    });
    a.addEventListener('ended', function () {
      if (P.track + 1 < playlist.length) play(P.track + 1);
    });
    P.load = engines['%(engine)s'](a);
    play(playlist.findIndex(function (t) { return t.url === P.job.url; }));
  });

  P.state = function () {
    var a = P.audio;
    return { started: !!a, track: P.track, currentTime: a ? a.currentTime : null,
             duration: a ? a.duration : null, paused: a ? a.paused : null,
             errors: P.errors, events: P.events };
  };
})();
</script>
"""


def start_playlist(w, script, engine, fmt):
    root = make_streams(w)
    w.service.route(START_HOST, "/media/*", serve_files(root))
    w.service.route(START_HOST, "/players/*", serve_files(PLAYERS))
    playlist = [dict(track, url=manifest(fmt, n)) for n, track in enumerate(TRACKS, 1)]
    body = PAGE % {"script": f"/players/{script}", "engine": engine,
                   "playlist": json.dumps(playlist)}
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", body))
    app = w.start_app()
    win = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    return app, win


def desktop_metadata(w):
    """Title, artist, album and length in seconds, as the media controls show them."""
    shown = playerctl(w, "-p", MPRIS_PLAYER, "metadata", "--format",
                      "{{title}}\n{{artist}}\n{{album}}\n{{mpris:length}}",
                      check_rc=False).split("\n")
    if len(shown) != 4 or not shown[3].isdigit():
        return shown
    return [*shown[:3], int(shown[3]) / 1e6]


def wait_seen(read, cond, timeout, message):
    """wait_until for a condition on what read() returns, failing with the last thing read."""
    last = []

    def met():
        last[:] = [read()]
        return cond(last[0])
    try:
        return wait_until(met, timeout, message)
    except WaitTimeout as e:
        raise WaitTimeout(f"{e}: {last[0] if last else None}") from None


def check_announced(w, track, what):
    want = [track["title"], track["artist"], track["album"], track["seconds"]]
    wait_seen(lambda: desktop_metadata(w),
              lambda m: m[:3] == want[:3] and len(m) == 4 and abs(m[3] - want[3]) < 0.5, 15,
              f"{what}: the media controls do not show {want}")
    status = playerctl(w, "-p", MPRIS_PLAYER, "status")
    check(status == "Playing", f"{what}: the media controls say {status!r}")


def check_near(value, target, slack, what):
    check(value is not None and abs(value - target) <= slack,
          f"{what}: {value} is not within {slack} of {target}")


# --- the cases -----------------------------------------------------------------------------------

# (case, player script under players/, engine the page drives, stream format)
PLAYERS_AND_FORMATS = (
    ("hls_js_plays_hls", "hls.js/hls.min.js", "hls.js", "hls"),
    ("shaka_player_plays_dash", "shaka-player/shaka-player.compiled.js", "shaka", "dash"),
)


def playlist_case(case, script, engine, fmt):
    def test(w):
        app, win = start_playlist(w, script, engine, fmt)
        first, second = TRACKS
        click_play(w, win, f"{fmt}/1/{FORMATS[fmt][2]}", CONTENT_TYPES[".mp4"], mse=True)
        s = wait_playing(w, f"{engine}: the first track")
        check(s["track"] == 0, f"{engine}: started on track {s['track']}")
        check_near(s["duration"], first["seconds"], 0.5, f"{engine}: the first track's length")
        check_announced(w, first, f"{engine}: the first track")

        # A seek ahead, as a user drags the progress bar; it lands and play goes on from there.
        seen = len(state(w)["events"])
        w.service.page_eval(START_HOST, f"__player.audio.currentTime = {SEEK_TO}; true")
        wait_seen(lambda: state(w), lambda s: "seeked" in s["events"][seen:], 10,
                  f"{engine}: the seek never ended")
        at = state(w)["currentTime"]
        check(SEEK_TO - 0.1 <= at < SEEK_TO + 1, f"{engine}: at {at} after a seek to {SEEK_TO}")
        position = float(playerctl(w, "-p", MPRIS_PLAYER, "position"))
        check_near(position, SEEK_TO + 0.5, 1.5, f"{engine}: the media controls' position")
        check_advancing(w, f"{engine}: after the seek", by=0.5)

        # The first track runs out; the page goes on to the next by itself.
        wait_seen(lambda: state(w), lambda s: s["track"] == 1, first["seconds"] + 10,
                  f"{engine}: the second track never came")
        s = wait_playing(w, f"{engine}: the second track")
        check_near(s["duration"], second["seconds"], 0.5, f"{engine}: the second track's length")
        check_advancing(w, f"{engine}: the second track", by=1.0)
        check_announced(w, second, f"{engine}: the second track")

        # The playlist is over: the page stops, and so do the media controls.
        wait_seen(lambda: state(w), lambda s: s["events"].count("ended") == 2,
                  second["seconds"] + 10, f"{engine}: the last track never ended")
        wait_seen(lambda: playerctl(w, "-p", MPRIS_PLAYER, "status"), lambda s: s != "Playing",
                  10, f"{engine}: the media controls did not stop with the last track")
        check_quiet(app, engine)
    test.__name__ = f"test_{case}"
    return test


if __name__ == "__main__":
    run([playlist_case(*row) for row in PLAYERS_AND_FORMATS])
