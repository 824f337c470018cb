#!/usr/bin/python3
"""How Sonalto renders: the mode it picks for the machine (and the user's way to force either),
and the page's fixed panes starting below the title bar in both modes."""
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from service import PAGE_COLOR, START_HOST  # noqa: E402
from world import close_to, check, run, wait_until  # noqa: E402

BAR_HEIGHT = 28
PANE_HEIGHT = 40
TOP_COLOR = (0x20, 0x60, 0xE0)
BOTTOM_COLOR = (0xE0, 0x40, 0x20)
LOAD_TIMEOUT = 30
# Each start's environment and the end of the "[rendering]" line it must give.
FORCED = [
    ({"SONALTO_HARDWARE_ACCELERATION": "always"},
     "SONALTO_HARDWARE_ACCELERATION=always: hardware acceleration always"),
    ({"SONALTO_HARDWARE_ACCELERATION": "never"},
     "SONALTO_HARDWARE_ACCELERATION=never: hardware acceleration never"),
    ({"LIBGL_ALWAYS_SOFTWARE": "1"}, "LIBGL_ALWAYS_SOFTWARE=1: hardware acceleration never"),
]


def has_gpu_device():
    return bool(glob.glob("/dev/dri/renderD*")) or os.path.exists("/dev/nvidia0")


def start_loaded(w, env=None):
    mark = w.service.mark()
    app = w.start_app(env_extra=env)
    win = app.window(timeout=LOAD_TIMEOUT)
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=LOAD_TIMEOUT,
                              message="the service page never reported its load")
    return app, win


def rendering_line(app):
    return app.wait_for_stderr(r"^\[rendering\] ", LOAD_TIMEOUT).string


def end(app):
    app.send_signal(15)
    check(app.wait_exit(15) == 0, f"SIGTERM did not end the program; {app.stderr_tail()}")


def hex_of(rgb):
    return "#%02x%02x%02x" % rgb


# The page's own fixed panes, as a player puts its header and its playback bar.
ADD_PANES = """
(function () {
  function pane(id, edge, color) {
    var el = document.createElement('div');
    el.id = id;
    el.style.cssText = 'position:fixed;left:0;right:0;height:%dpx;' + edge + ':0;background:' +
                       color;
    document.body.appendChild(el);
    var r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  }
  return { top: pane('fixed-top', 'top', '%s'), bottom: pane('fixed-bottom', 'bottom', '%s'),
           innerWidth: innerWidth, innerHeight: innerHeight };
})()
""" % (PANE_HEIGHT, hex_of(TOP_COLOR), hex_of(BOTTOM_COLOR))


def check_fixed_panes_below_the_bar(w, win, mode):
    got = w.service.page_eval(START_HOST, ADD_PANES)
    width, height = got["innerWidth"], got["innerHeight"]
    check(got["top"] == [0, BAR_HEIGHT, width, PANE_HEIGHT],
          f"{mode}: a fixed pane at top:0 is at {got['top']}, not just below the "
          f"{BAR_HEIGHT}-pixel bar")
    check(got["bottom"] == [0, height - PANE_HEIGHT, width, PANE_HEIGHT],
          f"{mode}: a fixed pane at bottom:0 is at {got['bottom']}, not at the window's bottom "
          f"edge ({height} high)")

    # On screen: the bar, then the top pane, the page, and the bottom pane at the very bottom.
    def drawn():
        g = win.geometry()
        shot = w.screenshot().crop(g.x, g.y, g.width, g.height)
        rows = {y: shot.pixel(g.width // 3, y) for y in
                (BAR_HEIGHT + 1, BAR_HEIGHT + PANE_HEIGHT - 2, BAR_HEIGHT + PANE_HEIGHT + 4,
                 g.height - PANE_HEIGHT + 1, g.height - 2)}
        want = {BAR_HEIGHT + 1: TOP_COLOR, BAR_HEIGHT + PANE_HEIGHT - 2: TOP_COLOR,
                BAR_HEIGHT + PANE_HEIGHT + 4: PAGE_COLOR,
                g.height - PANE_HEIGHT + 1: BOTTOM_COLOR, g.height - 2: BOTTOM_COLOR}
        bar = shot.pixel(g.width // 3, BAR_HEIGHT // 2)
        if all(close_to(rows[y], want[y]) for y in rows) and not close_to(bar, TOP_COLOR, 30):
            return True
        raise AssertionError(f"pixels by row {rows}, the bar's {bar}")
    wait_until(drawn, 10, f"{mode}: the screen never showed the bar above the top pane and the "
                          f"bottom pane at the bottom")


def test_fixed_panes_of_the_page_start_below_the_bar_in_either_mode(w):
    for env, _ in FORCED[:2]:
        mode = env["SONALTO_HARDWARE_ACCELERATION"]
        w.kill_all()
        w.service.reset()
        w.new_home()
        app, win = start_loaded(w, env)
        check(rendering_line(app).endswith(f"hardware acceleration {mode}"),
              f"{mode}: {rendering_line(app)}")
        check_fixed_panes_below_the_bar(w, win, f"acceleration {mode}")
        end(app)


def test_rendering_mode_suits_the_machine_and_the_user_forces_either(w):
    app, _ = start_loaded(w)
    line = rendering_line(app)
    if has_gpu_device():
        check(line.startswith('[rendering] OpenGL renderer "')
              or line.startswith("[rendering] no OpenGL context"),
              f"with a GPU device the choice must come from the OpenGL renderer: {line}")
    else:
        check(line == "[rendering] no GPU found (as on virtual machines and remote desktops), "
                      "so the page is painted in software: hardware acceleration never",
              f"without a GPU device: {line}")
    end(app)
    for env, said in FORCED:
        w.service.reset()
        w.new_home()
        app, _ = start_loaded(w, env)
        line = rendering_line(app)
        check(line == "[rendering] " + said, f"with {env}: {line}")
        end(app)


if __name__ == "__main__":
    run([
        test_fixed_panes_of_the_page_start_below_the_bar_in_either_mode,
        test_rendering_mode_suits_the_machine_and_the_user_forces_either,
    ])
