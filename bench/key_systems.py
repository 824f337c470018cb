#!/usr/bin/python3
"""What a real player finds and chooses for protected music in Sonalto, under the user agent
Sonalto gives the page (Safari's) and under the engine's own.

A measurement, not a test: it prints what it saw and judges nothing. It runs in the end-to-end
world (tests/e2e/world.py) and needs root. For each agent it loads the vendored Shaka Player
(tests/e2e/players/) in Sonalto's window and prints: the agent and vendor the page reads, the
key systems the engine grants (navigator.requestMediaKeySystemAccess, one audio configuration
in CENC), what Shaka's own probe reports, and the key system Shaka picks for a DASH manifest that offers Widevine, PlayReady, FairPlay and ClearKey.
The engine's agent is set in the page before the player loads, as a service's script would
read it; the server side is not part of a player's choice.

Usage: sudo SONALTO_BINARY=build-chromium/sonalto SONALTO_ENGINE=chromium \\
         /usr/bin/python3 bench/key_systems.py
"""
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from service import START_HOST, Response, reporting_page  # noqa: E402
from test_real_players import PLAYERS, serve_files  # noqa: E402
from world import World, enter_namespace  # noqa: E402

# QtWebEngine 6.4's own agent, as it tells pages when the program sets none.
ENGINE_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36")

PAGE = """
<script>%(agent)s</script>
<script src="/players/shaka-player/shaka-player.compiled.js"></script>
"""

AGENT_OVERRIDE = ("Object.defineProperty(Navigator.prototype, 'userAgent', "
                  "{ get: function () { return %s; } });")

# A manifest offering each key system a service may use, in the order services list them.
MANIFEST = """<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" xmlns:cenc="urn:mpeg:cenc:2013" type="static"
     mediaPresentationDuration="PT2S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <Period>
    <AdaptationSet mimeType="audio/mp4" codecs="mp4a.40.2">
      <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"
                         cenc:default_KID="00000000-0000-0000-0000-000000000001"/>
      <ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"/>
      <ContentProtection schemeIdUri="urn:uuid:9a04f079-9840-4286-ab92-e65be0885f95"/>
      <ContentProtection schemeIdUri="urn:uuid:94ce86fb-07ff-4f43-adb8-93d2fa968ca2"/>
      <ContentProtection schemeIdUri="urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e"/>
      <Representation id="a" bandwidth="128000">
        <SegmentTemplate timescale="1" duration="1" startNumber="1"
                         initialization="/none-init.mp4" media="/none-$Number$.m4s"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
"""

MEASURE = """(async function () {
  var out = { agent: navigator.userAgent, vendor: navigator.vendor };
  var systems = ['com.widevine.alpha', 'com.microsoft.playready', 'com.apple.fps',
                 'com.apple.fps.1_0', 'org.w3.clearkey'];
  var config = [{ initDataTypes: ['cenc'],
                  audioCapabilities: [{ contentType: 'audio/mp4; codecs="mp4a.40.2"' }] }];
  out.granted = [];
  if (navigator.requestMediaKeySystemAccess) {
    for (var i = 0; i < systems.length; i++) {
      try {
        await navigator.requestMediaKeySystemAccess(systems[i], config);
        out.granted.push(systems[i]);
      } catch (e) {}
    }
  } else {
    out.granted = 'no EME';
  }
  shaka.polyfill.installAll();
  var support = await shaka.Player.probeSupport();
  out.shakaProbe = Object.keys(support.drm).filter(function (k) { return support.drm[k]; });
  var video = document.createElement('video');
  document.body.appendChild(video);
  var player = new shaka.Player(video);
  player.configure({ drm: { clearKeys: { '00000000000000000000000000000001':
                                         '00000000000000000000000000000001' } } });
  try {
    await player.load('/offer.mpd');
  } catch (e) {
    out.shakaLoadError = e.code;
  }
  out.shakaChose = player.keySystem();
  return out;
})()"""


def measure(w, agent_script):
    w.service.reset()
    w.service.route(START_HOST, "/players/*", serve_files(PLAYERS))
    w.service.route(START_HOST, "/offer.mpd",
                    Response(200, MANIFEST.encode(), "application/dash+xml"))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Key systems", PAGE % {
        "agent": agent_script}))
    app = w.start_app()
    app.window(timeout=30)
    w.service.wait_for_report("load", host=START_HOST, timeout=60)
    result = w.service.page_eval(START_HOST, MEASURE, timeout=60)
    w.kill_all()
    w.new_home()
    return result


def main():
    if not os.environ.get("SONALTO_BINARY"):
        sys.exit("SONALTO_BINARY names the Sonalto build to measure")
    enter_namespace()
    w = World()
    try:
        w.start()
        for label, script in (("Sonalto's agent (Safari's)", ""),
                              ("the engine's own agent",
                               AGENT_OVERRIDE % json.dumps(ENGINE_AGENT))):
            result = measure(w, script)
            print(f"# {label}:")
            for key, value in result.items():
                print(f"#   {key}: {value}")
    finally:
        w.stop()
        w.remove_files()


if __name__ == "__main__":
    main()
