#!/usr/bin/python3
"""Self-update against a release host: the manifest, the checks' dialogs and log lines, and a
signed package replacing the running program, which starts again."""
import base64
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import RELEASE_HOST, START_HOST, Response, json_response  # noqa: E402
from world import check, run, wait_until  # noqa: E402

BUILD = os.path.dirname(os.environ.get("SONALTO_BINARY", "/nonexistent/sonalto"))
# The program built to trust a release key made for these tests.
PROGRAM = os.path.join(BUILD, "tests", "e2e", "sonalto-test-release")
KEY = os.path.join(BUILD, "tests", "e2e", "release-key", "release.key")
MANIFEST = "/desktop/latest.json"
MARKER = b"\n-- sonalto 2.0.7 --\n"


def sign(w, data, version):
    """The package's signature as a release carries it: the .minisig file, in base64."""
    path = os.path.join(w.dir, f"package-{len(os.listdir(w.dir))}")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", KEY, "-m", path, "-x", path + ".minisig",
                    "-t", f"timestamp:1765000000\tfile:sonalto\tversion:{version}"],
                   check=True, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def manifest(version, url, signature):
    return {"version": version, "notes": "", "pub_date": "2026-12-14T06:00:00Z",
            "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}


def installed_copy(w):
    """A per-user install: the program in a folder its user may write."""
    folder = os.path.join(w.home.path, ".local", "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "sonalto")
    shutil.copy2(PROGRAM, path)
    return path


def start(w, binary, host=None):
    saved = os.environ.get("SONALTO_BINARY")
    os.environ["SONALTO_BINARY"] = binary
    try:
        app = w.start_app()
    finally:
        os.environ["SONALTO_BINARY"] = saved
    item = host.wait_for_item() if host else None
    app.window(timeout=20)
    return app, item


def dialog_titled(app, title, timeout=20):
    return wait_until(lambda: [d for d in app.dialogs() if d.title() == title], timeout,
                      f"no dialog {title!r}; dialogs: {[d.title() for d in app.dialogs()]}")


def served(w, responses):
    """Answers the manifest requests with these responses in turn, the last one from then on."""
    queue = list(responses)

    def answer(_request):
        return queue.pop(0) if len(queue) > 1 else queue[0]
    w.service.route(RELEASE_HOST, MANIFEST, answer)


def test_a_check_from_the_tray_when_up_to_date_says_so(w):
    binary = installed_copy(w)
    served(w, [json_response(manifest("2.0.6", "https://updates.sonalto.app/p", "x"))])
    host = TrayHost(w)
    app, item = start(w, binary, host)
    host.click(item, "Check for Updates")
    dialog_titled(app, "Sonalto — Up to Date")
    check(not [line for line in app.stderr_lines() if line.startswith("[updater]")],
          f"an up-to-date check logged: {app.stderr_lines()}")


def test_a_missing_manifest_fails_the_check_with_its_text(w):
    binary = installed_copy(w)
    w.service.route(RELEASE_HOST, MANIFEST, Response(404, b"gone", "text/plain"))
    host = TrayHost(w)
    app, item = start(w, binary, host)
    app.wait_for_stderr(r"^\[updater\] check failed: Could not fetch a valid release JSON from "
                        r"the remote$", 20)
    host.click(item, "Check for Updates")
    dialog_titled(app, "Sonalto — Check for Updates")


def test_a_newer_signed_release_replaces_the_program_and_starts_it_again(w):
    binary = installed_copy(w)
    with open(PROGRAM, "rb") as f:
        package = f.read() + MARKER
    w.service.route(RELEASE_HOST, "/packages/sonalto-2.0.7",
                    Response(200, package, "application/octet-stream"))
    url = "https://updates.sonalto.app/packages/sonalto-2.0.7"
    # Once installed, the release host has nothing newer to offer.
    served(w, [json_response(manifest("v2.0.7", url, sign(w, package, "2.0.7"))),
               Response(204, b"", "text/plain")])
    app, _ = start(w, binary)
    app.wait_for_stderr(r"^\[updater\] found 2\.0\.6 -> 2\.0\.7, downloading…$", 20)
    wait_until(lambda: open(binary, "rb").read().endswith(MARKER), 30,
               "the program file was not replaced")
    check(os.access(binary, os.X_OK), "the new program is not executable")
    # The same process starts again from the new file: a second check and a new window.
    wait_until(lambda: len(w.service.requests(host=RELEASE_HOST, path=MANIFEST)) >= 2, 30,
               "the program did not start again after the update")
    check(app.alive(), f"the program ended: {app.stderr()}")
    app.window(timeout=20)
    check(not [n for n in os.listdir(os.path.dirname(binary)) if n != "sonalto"],
          f"left beside the program: {os.listdir(os.path.dirname(binary))}")


def test_a_badly_signed_release_is_refused_and_the_program_carries_on(w):
    binary = installed_copy(w)
    with open(PROGRAM, "rb") as f:
        original = f.read()
    tampered = original + MARKER
    w.service.route(RELEASE_HOST, "/packages/sonalto-2.0.7",
                    Response(200, tampered, "application/octet-stream"))
    url = "https://updates.sonalto.app/packages/sonalto-2.0.7"
    # Signed, but for other bytes than the host serves.
    bad = manifest("2.0.7", url, sign(w, original + b"other", "2.0.7"))
    served(w, [Response(204, b"", "text/plain"), json_response(bad)])
    host = TrayHost(w)
    app, item = start(w, binary, host)
    wait_until(lambda: w.service.requests(host=RELEASE_HOST, path=MANIFEST), 20,
               "no check at start")
    host.click(item, "Check for Updates")
    dialog_titled(app, "Sonalto — Update Available")
    dialog_titled(app, "Sonalto — Update Failed")
    app.wait_for_stderr(r"^\[updater\] install failed: signature verification failed", 10)
    check(open(binary, "rb").read() == original, "the program file was changed")
    # The quit flag is down again: closing the window hides it, the program runs on.
    window = app.window()
    window.click(window.geometry().width - 23, 14)
    wait_until(lambda: not window.is_viewable(), 10, "the close button did not hide the window")
    check(app.alive(), f"the program ended: {app.stderr()}")


if __name__ == "__main__":
    run([
        test_a_check_from_the_tray_when_up_to_date_says_so,
        test_a_missing_manifest_fails_the_check_with_its_text,
        test_a_newer_signed_release_replaces_the_program_and_starts_it_again,
        test_a_badly_signed_release_is_refused_and_the_program_carries_on,
    ])
