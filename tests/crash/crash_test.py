#!/usr/bin/env python3
"""Kills saves of settings.json, cookies.json and scrobbles.json with SIGKILL at random moments, a few hundred
times within a time bound, and checks after every kill that each file is absent (before the first
save) or whole, and that no temporary file is left once the next start has tidied the folder.

    crash_test.py <sonalto-save-loop binary> [kills] [seconds]
"""
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

TEMPORARY = re.compile(r"^.+\.tmp\.\d+\.\d+$")


def parsed(folder, name):
    """The file's JSON and its bytes, (None, None) when there is no file; raises when it is
    cut."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None, None
    with open(path, "rb") as f:
        text = f.read()
    try:
        return json.loads(text), text
    except ValueError as e:
        raise AssertionError(f"{name} is cut ({len(text)} bytes): {e}") from None


def check_whole(folder):
    """Raises unless each file is absent or a whole file of the saver's."""
    settings, text = parsed(folder, "settings.json")
    if text is not None and (
            set(settings) != {"opacity", "alwaysOnTop", "startMinimised", "padding", "round"}
            or len(settings["padding"]) != 1000 + (settings["round"] * 7919) % 60000):
        raise AssertionError(f"settings.json is not one save's: {text[:200]!r}")
    jar, text = parsed(folder, "cookies.json")
    if text is not None and (not jar or jar[0]["value"] != f"count:{len(jar)}"):
        raise AssertionError(f"cookies.json is not one save's: {text[:200]!r}")
    queue, text = parsed(folder, "scrobbles.json")
    if text is not None:
        listens = queue["listens"]
        # Every listen of one save, in order: none lost, none twice.
        if (not listens or listens[0]["track"] != f"count:{len(listens)}"
                or [x["listenedAt"] for x in listens]
                != list(range(1_800_000_000, 1_800_000_000 + len(listens)))):
            raise AssertionError(f"scrobbles.json is not one save's: {text[:200]!r}")


def temporaries(folder):
    return sorted(name for name in os.listdir(folder) if TEMPORARY.match(name))


def main():
    saver = sys.argv[1]
    kills_wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    rng = random.Random(int(os.environ.get("CRASH_TEST_SEED", "0")) or None)
    folder = tempfile.mkdtemp(prefix="sonalto-crash-")
    deadline = time.monotonic() + seconds
    kills = left_behind = removed = most_left = 0
    while kills < kills_wanted and time.monotonic() < deadline:
        saver_process = subprocess.Popen([saver, folder], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
        # The saver's tidy-up line: it has started, so the kill lands in the saves.
        line = saver_process.stdout.readline()
        if not line:
            raise AssertionError(f"the saver did not start: {saver_process.stderr.read()!r}")
        removed += int(line)
        time.sleep(rng.uniform(0, 0.03))
        saver_process.send_signal(signal.SIGKILL)
        code = saver_process.wait()
        if code != -signal.SIGKILL:
            raise AssertionError(f"the saver ended by itself with {code}: "
                                 f"{saver_process.stderr.read()!r}")
        saver_process.stdout.close()
        saver_process.stderr.close()
        kills += 1
        check_whole(folder)
        left = temporaries(folder)
        left_behind += bool(left)
        most_left = max(most_left, len(left))
        # Only the last run's may be there: each start removes the earlier ones.
        if len(left) > 2:
            raise AssertionError(f"temporary files pile up after {kills} kills: {left}")

    # The next start tidies: nothing of the killed runs stays.
    tidy = subprocess.run([saver, folder, "--tidy"], capture_output=True, check=True, text=True)
    removed += int(tidy.stdout)
    check_whole(folder)
    left = temporaries(folder)
    if left:
        raise AssertionError(f"temporary files left after the next start: {left}")
    extra = sorted(set(os.listdir(folder)) - {"settings.json", "cookies.json", "scrobbles.json"})
    if extra:
        raise AssertionError(f"unexpected files in the data folder: {extra}")
    if kills < 100:
        raise AssertionError(f"only {kills} kills within {seconds} s")
    print(f"{kills} kills; {left_behind} left a temporary file (at most {most_left}), "
          f"{removed} removed by the next start; every file whole")
    subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
