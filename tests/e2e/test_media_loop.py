#!/usr/bin/python3
"""An 8 s AAC track with `loop` plays on past its end, in MP4 and as ADTS, from a server that
answers byte ranges (as media servers do) and from one that sends the whole file every time.
WebKitGTK's media source goes back to the start of an MP4 with a range request; the whole file
instead leaves it stuck near the end (see gaps-webkitgtk.txt)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import START_HOST, Response, media_file, reporting_page  # noqa: E402
from test_media import PLAYER, click_play, state, wait_playing  # noqa: E402
from world import check, run, wait_until  # noqa: E402

TRACK_SECONDS = 8
# name: (ffmpeg output options, Content-Type)
FORMS = {
    "aac.m4a": (["-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4"],
                "audio/mp4"),
    "aac.aac": (["-c:a", "aac", "-b:a", "128k", "-f", "adts"], "audio/aac"),
}


def short_track(name):
    options, _ = FORMS[name]
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out")
        tone = f"sine=frequency=440:sample_rate=48000:duration={TRACK_SECONDS}"
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                        "-i", tone, "-ac", "2", *options, out], check=True, timeout=60)
        with open(out, "rb") as f:
            return f.read()


def loops(name, ranges):
    def test(w):
        _, content_type = FORMS[name]
        body = short_track(name)
        w.service.route(START_HOST, "/", lambda _req: reporting_page("Player", PLAYER))
        w.service.route(START_HOST, "/media/loop", media_file(body, content_type) if ranges
                        else Response(200, body, content_type))
        app = w.start_app()
        win = app.window(timeout=20)
        w.service.wait_for_report("load", host=START_HOST, timeout=30)
        click_play(w, win, "loop", content_type)
        w.service.page_eval(START_HOST, "__player.audio.loop = true; 1")
        wait_playing(w, name)
        # Near the end of the first pass, then well into the second.
        wait_until(lambda: state(w)["currentTime"] > TRACK_SECONDS - 1.5, TRACK_SECONDS + 10,
                   f"{name}: the first pass did not near its end: {state(w)}", interval=0.2)
        second = wait_until(lambda: (lambda s: s if 1.0 < s["currentTime"] < TRACK_SECONDS - 2
                                     else None)(state(w)), 15,
                            f"{name}: no second pass: {state(w)}", interval=0.2)
        check(not second["paused"] and not second["errors"], f"{name}: {second}")
    test.__name__ = f"test_{name.replace('.', '_')}_{'in_ranges' if ranges else 'whole'}_loops"
    return test


if __name__ == "__main__":
    run([loops(name, ranges) for name in FORMS for ranges in (True, False)])
