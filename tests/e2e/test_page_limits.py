#!/usr/bin/python3
"""What the service's page and the frames of other sites it embeds can still reach: no desktop
scheme handler, none of the desktop's devices, not the program's private channel, and not the
player's responsiveness."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import OUTSIDE_HOST, START_HOST, html, reporting_page  # noqa: E402
from world import check, run, wait_until  # noqa: E402

LOAD_TIMEOUT = 30
BAR_HEIGHT = 28
BUTTON_WIDTH = 46
FRAME_LEFT, FRAME_TOP = 400, 100
AFTER = f"https://{OUTSIDE_HOST}/after"


def boxes(items, left=0):
    """Blocks of 200x60 pixels one below the other, from y=0 every 80 pixels."""
    style = "position:absolute;left:{}px;top:{}px;width:200px;height:60px;display:block;" \
            "background:#e0e000;color:#000"
    out = []
    for i, (tag, attrs) in enumerate(items):
        out.append(f'<{tag} {attrs} style="{style.format(left, i * 80)}">{tag} {i}</{tag}>')
    return "\n".join(out)


def box_center(i, left=0, top=0):
    return left + 100, top + i * 80 + 30


def install_recording_handler(w, schemes):
    """Makes one recording program the desktop's handler for `schemes`; each URL it is asked to
    open is a line of the returned file."""
    record = os.path.join(w.home.path, "opened.txt")
    script = os.path.join(w.home.path, "record-handler")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {record}\n')
    os.chmod(script, 0o755)
    apps = os.path.join(w.home.data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    types = "".join(f"x-scheme-handler/{s};" for s in schemes)
    with open(os.path.join(apps, "record-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={script} %u\nMimeType={types}\n")
    with open(os.path.join(w.home.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" +
                "".join(f"x-scheme-handler/{s}=record-handler.desktop\n" for s in schemes))
    return record


def opened(record):
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return f.read().splitlines()


def start(w, body="", frame_body=None):
    """Starts Sonalto on a start page holding `body`, and a frame of another site holding
    `frame_body` at (FRAME_LEFT, FRAME_TOP); returns the app and its window once both loaded."""
    if frame_body is not None:
        w.service.route(OUTSIDE_HOST, "/frame",
                        lambda req: reporting_page("Other site", frame_body, kind="frame"))
        body += (f'<iframe src="https://{OUTSIDE_HOST}/frame" style="position:absolute;'
                 f'left:{FRAME_LEFT}px;top:{FRAME_TOP}px;width:600px;height:400px;margin:0">'
                 '</iframe>')
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", body))
    app = w.start_app()
    window = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, timeout=LOAD_TIMEOUT)
    if frame_body is not None:
        w.service.wait_for_report("frame", host=OUTSIDE_HOST, timeout=LOAD_TIMEOUT)
    return app, window


def test_no_scheme_of_the_page_or_of_a_frame_reaches_the_desktop(w):
    record = install_recording_handler(w, ("ssh", "ftp", "auditapp", "http", "https"))
    page_links = [("a", 'href="ssh://host.example/"'), ("a", 'href="auditapp://page"'),
                  ("a", f'href="{AFTER}" target="_blank"')]
    frame_links = [("a", 'href="ftp://files.example/x"'), ("a", 'href="auditapp://frame"'),
                   ("button", "onclick=\"top.location = 'ssh://top.example/'\""),
                   ("a", 'href="auditapp://frame-top" target="_top"')]
    body = f'<div style="position:absolute;left:0;top:100px">{boxes(page_links, 100)}</div>'
    app, window = start(w, body, boxes(frame_links))
    for i in range(2):
        x, y = box_center(i, 100, 100)
        window.click(x, y)
    for i in range(len(frame_links)):
        x, y = box_center(i, FRAME_LEFT, FRAME_TOP)
        window.click(x, y)
    # A link of the web after them all: when it is handed over, the others had their chance.
    x, y = box_center(2, 100, 100)
    window.click(x, y)
    wait_until(lambda: AFTER in opened(record), 20,
               f"the web link was not handed to the browser: {opened(record)}")
    check(opened(record) == [AFTER], f"handed to the desktop: {opened(record)}")
    check(app.alive(), "the program ended")


def nest_frames_code(names):
    """Script for the page: nested same-origin frames named `names`, outermost first; the
    innermost counts the messages posted to it in window.__caught."""
    return f"""(function () {{
  let doc = document, win = null;
  for (const name of {names!r}) {{
    const frame = doc.createElement('iframe');
    frame.name = name;
    doc.documentElement.appendChild(frame);
    win = frame.contentWindow;
    doc = frame.contentDocument;
  }}
  window.__caught = 0;
  win.addEventListener('message', () => {{ window.__caught++; }});
  return window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.sonalto === win;
}})()"""


def test_frames_named_after_the_transport_do_not_take_the_channel(w):
    app, window = start(w)
    w.service.page_eval(START_HOST, nest_frames_code(["webkit", "messageHandlers", "sonalto"]))
    # A media report, then a command of the bar, both posted after the frames are there.
    w.service.page_eval(START_HOST,
                        "navigator.mediaSession.metadata = new MediaMetadata({title: 'Taken?'});"
                        " true")
    width = window.geometry().width
    maximize_x = width - BUTTON_WIDTH * 1 - BUTTON_WIDTH // 2
    window.click(maximize_x, BAR_HEIGHT // 2)
    wait_until(window.is_maximized, 10, "Maximise did not reach the program")
    caught = w.service.page_eval(START_HOST, "window.__caught")
    check(caught == 0, f"the page's frame caught {caught} of the program's messages")


# Settles each request the page can make of the desktop's devices and of the user's attention,
# as the page sees it: "granted", "denied" (refused or rejected) or "absent" (no such API).
PERMISSIONS = """(async function () {
  const settle = (promise) => promise.then(() => 'granted', () => 'denied');
  const media = navigator.mediaDevices;
  const outcome = {};
  outcome.notification = window.Notification
      ? await Notification.requestPermission().then((p) => p === 'granted' ? 'granted' : 'denied')
      : 'absent';
  outcome.microphone = media ? await settle(media.getUserMedia({audio: true})) : 'absent';
  outcome.camera = media ? await settle(media.getUserMedia({video: true})) : 'absent';
  outcome.screen = media && media.getDisplayMedia
      ? await settle(media.getDisplayMedia({video: true})) : 'absent';
  outcome.geolocation = await new Promise((resolve) => navigator.geolocation
      ? navigator.geolocation.getCurrentPosition(() => resolve('granted'),
                                                 () => resolve('denied'))
      : resolve('absent'));
  return outcome;
})()"""

# Buttons that ask for the whole screen and for the pointer on the user's click; each outcome
# lands in window.__asked.
ASKING = boxes([
    ("button", "onclick=\"if (!document.documentElement.requestFullscreen) "
               "__asked.fullscreen = 'absent'; else document.documentElement.requestFullscreen()"
               ".then(() => { __asked.fullscreen = 'granted'; },"
               " () => { __asked.fullscreen = 'denied'; })\""),
    ("button", "onclick=\"document.body.requestPointerLock()\""),
], 100) + """<script>
window.__asked = {};
document.addEventListener('pointerlockchange', () => {
  __asked.pointer = document.pointerLockElement ? 'granted' : 'released'; });
document.addEventListener('pointerlockerror', () => { __asked.pointer = 'denied'; });
</script>"""


def test_every_device_and_screen_request_is_refused_at_once(w):
    app, window = start(w, f'<div style="position:absolute;left:0;top:100px">{ASKING}</div>')
    outcome = w.service.page_eval(START_HOST, PERMISSIONS, timeout=15)
    check(all(v in ("denied", "absent") for v in outcome.values()), f"outcomes: {outcome}")
    check(outcome["notification"] == "denied" and outcome["geolocation"] == "denied",
          f"outcomes: {outcome}")
    for i in range(2):
        x, y = box_center(i, 100, 100)
        window.click(x, y)
    seen = {}

    def answered():
        seen.update(w.service.page_eval(START_HOST, "window.__asked"))
        return seen if len(seen) == 2 else None

    asked = wait_until(answered, 10, "the page's requests for the screen and the pointer got no "
                                     "answer")
    check(asked["fullscreen"] in ("denied", "absent") and asked["pointer"] == "denied",
          f"outcomes: {asked}")
    check("FULLSCREEN" not in window.net_wm_state(),
          f"the window went full screen: {window.net_wm_state()}")


BUSY_FRAME = """<script>
fetch('/busy/started').then(() => { for (;;) {} });
</script>"""


def test_a_busy_frame_of_another_site_leaves_the_bar_and_reload_working(w):
    w.service.route(OUTSIDE_HOST, "/busy/started", lambda req: html("started"))
    w.service.route(OUTSIDE_HOST, "/busy", lambda req: html(f"<body>{BUSY_FRAME}</body>"))
    app, window = start(w)
    # Added after load, so that the page F5 brings back loads without it.
    w.service.page_eval(START_HOST, "const f = document.createElement('iframe');"
                        f"f.src = 'https://{OUTSIDE_HOST}/busy'; document.body.appendChild(f); true")
    w.service.wait_for_request(host=OUTSIDE_HOST, path="/busy/started", timeout=LOAD_TIMEOUT)
    width = window.geometry().width
    window.click(width - BUTTON_WIDTH - BUTTON_WIDTH // 2, BAR_HEIGHT // 2)
    wait_until(window.is_maximized, 10, "Maximise did nothing while the frame was busy")
    mark = w.service.mark()
    window.key("F5")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=10,
                              message="F5 did not reload the player while the frame was busy")


if __name__ == "__main__":
    run([
        test_no_scheme_of_the_page_or_of_a_frame_reaches_the_desktop,
        test_frames_named_after_the_transport_do_not_take_the_channel,
        test_every_device_and_screen_request_is_refused_at_once,
        test_a_busy_frame_of_another_site_leaves_the_bar_and_reload_working,
    ])
