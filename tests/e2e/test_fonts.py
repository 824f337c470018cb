#!/usr/bin/python3
"""The desktop's sans face for the page's unstyled text and for Sonalto's own pages, in both
builds: each kind of element is measured against the faces this machine has, and must be drawn
in the face the desktop's settings name as its interface font, so both builds draw the same
face."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import START_HOST, reporting_page  # noqa: E402
from test_foundation import end_with_sigterm  # noqa: E402
from world import check, run  # noqa: E402

LOAD_TIMEOUT = 30
SAMPLE = "Hamburgefonstiv 0123456789 Wolf"
IDS = ["f-div", "f-button", "f-input", "f-a", "f-h1", "f-h3", "f-select"]
UNSTYLED = f"""
<div id="f-div">{SAMPLE}</div>
<p><button id="f-button" type="button">{SAMPLE}</button></p>
<p><input id="f-input" value="{SAMPLE}" size="60"></p>
<p><a id="f-a" href="#x">{SAMPLE}</a></p>
<h1 id="f-h1">{SAMPLE}</h1>
<h3 id="f-h3">{SAMPLE}</h3>
<p><select id="f-select"><option>{SAMPLE}</option></select></p>
"""

# The width of each element's text, against the width each candidate face gives the same text at
# the element's own size and weight on a canvas, which no style sheet reaches.
MEASURE = """(function (ids, faces) {
  var canvas = document.createElement('canvas').getContext('2d');
  var out = {};
  ids.forEach(function (id) {
    var el = document.getElementById(id);
    if (!el) { out[id] = 'missing'; return; }
    var s = getComputedStyle(el);
    var text = el.value || el.textContent.trim();
    var width;
    if (el.tagName === 'INPUT' || el.tagName === 'SELECT') {
      var probe = document.createElement('span');
      probe.textContent = text;
      probe.style.cssText = 'position:absolute;white-space:pre;font:inherit';
      probe.style.fontFamily = s.fontFamily;
      probe.style.fontSize = s.fontSize;
      probe.style.fontWeight = s.fontWeight;
      el.parentNode.appendChild(probe);
      width = probe.getBoundingClientRect().width;
      probe.remove();
    } else {
      var range = document.createRange();
      range.selectNodeContents(el);
      width = range.getBoundingClientRect().width;
    }
    var best = null, diff = Infinity;
    faces.forEach(function (face) {
      canvas.font = s.fontWeight + ' ' + s.fontSize + ' "' + face + '"';
      var d = Math.abs(canvas.measureText(text).width - width);
      if (d < diff) { diff = d; best = face; }
    });
    out[id] = diff < 1.5 ? best : 'none of them (' + width.toFixed(1) + ')';
  });
  return out;
})(%s, %s)"""


def faces():
    out = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True).stdout
    return sorted({line.split(",")[0].strip() for line in out.splitlines() if line.strip()})


# The desktop's interface font, set as a desktop settings tool sets it (GLib's keyfile backend
# stands in for dconf), to a face that is neither engine's own choice.
DESKTOP_FONT = "Nimbus Sans 10"
SETTINGS_ENV = {"GSETTINGS_BACKEND": "keyfile"}


def set_desktop_font(w, font):
    folder = os.path.join(w.home.config_home, "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write(f"[org/gnome/desktop/interface]\nfont-name='{font}'\n")
    probe = w.spawn(["gsettings", "get", "org.gnome.desktop.interface", "font-name"],
                    env_extra=SETTINGS_ENV, name="gsettings")
    check(probe.wait_exit(10) == 0, f"gsettings failed: {probe.stderr()}")
    with open(probe.stdout_path) as f:
        said = f.read().strip()
    check(said == f"'{font}'", f"the desktop's settings say {said}, not {font!r}")
    family = font.rsplit(" ", 1)[0]
    out = subprocess.run(["fc-match", "-f", "%{family[0]}", family], capture_output=True,
                         text=True).stdout.strip()
    check(out == family, f"this machine has no {family!r} (fc-match gives {out!r})")
    return family


def measure(w, host, ids):
    import json
    return w.service.page_eval(host, MEASURE % (json.dumps(ids), json.dumps(faces())))


def test_unstyled_text_and_controls_use_the_desktops_interface_face(w):
    face = set_desktop_font(w, DESKTOP_FONT)
    w.service.route(START_HOST, "/", lambda req: reporting_page("Orchard Music", UNSTYLED))
    mark = w.service.mark()
    app = w.start_app(env_extra=SETTINGS_ENV)
    app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="the page never loaded")
    drawn = measure(w, START_HOST, IDS)
    print(f"# faces: {drawn}")
    wrong = {k: v for k, v in drawn.items() if v != face}
    check(not wrong, f"not in the desktop's interface face {face!r}: {wrong}")
    end_with_sigterm(app)


if __name__ == "__main__":
    run([test_unstyled_text_and_controls_use_the_desktops_interface_face])
