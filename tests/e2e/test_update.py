#!/usr/bin/python3
"""Self-update against a release host: the manifest, the checks' dialogs and log lines, and a
signed package replacing the running program, which starts again."""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import TrayHost  # noqa: E402
from service import RELEASE_HOST, START_HOST, Response, json_response, redirect  # noqa: E402
from world import WaitTimeout, check, run, wait_until  # noqa: E402

BUILD = os.path.dirname(os.environ.get("SONALTO_BINARY", "/nonexistent/sonalto"))
# The program built to trust a release key made for these tests.
PROGRAM = os.path.join(BUILD, "tests", "e2e", "sonalto-test-release")
KEY = os.path.join(BUILD, "tests", "e2e", "release-key", "release.key")
MANIFEST = "/desktop/latest.json"
MARKER = b"\n-- sonalto 2.0.7 --\n"
PACKAGE = "/packages/sonalto-2.0.7"
PACKAGE_URL = "https://updates.sonalto.app" + PACKAGE
WEB_TOKEN = "X-ORCHARD-WEBAUTH-TOKEN"
# The check's bound on the manifest request, and the cookie poll's interval.
MANIFEST_BOUND = 30
POLL_INTERVAL = 5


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


def start_check(w, host, item):
    """Asks for a check from the tray and waits until it has asked the release host. A click
    while the check at start still runs is ignored, so it is repeated until a check begins."""
    for _ in range(10):
        mark = w.service.mark()
        host.click(item, "Check for Updates")
        try:
            return w.service.wait_for_request(RELEASE_HOST, MANIFEST, since=mark, timeout=3)
        except WaitTimeout:
            continue
    raise AssertionError("no check began after ten clicks on Check for Updates")


def check_at_start_done(w, app):
    """The check at start has asked the release host."""
    wait_until(lambda: w.service.requests(host=RELEASE_HOST, path=MANIFEST), 20,
               f"no check at start: {app.stderr_tail()}")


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
    check_at_start_done(w, app)
    start_check(w, host, item)
    dialog_titled(app, "Sonalto — Up to Date")
    check(not [line for line in app.stderr_lines() if line.startswith("[updater]")],
          f"an up-to-date check logged: {app.stderr_lines()}")


def test_a_missing_manifest_fails_the_check_with_its_text(w):
    binary = installed_copy(w)
    w.service.route(RELEASE_HOST, MANIFEST, Response(404, b"gone", "text/plain"))
    host = TrayHost(w)
    app, item = start(w, binary, host)
    app.wait_for_stderr(r"^\[updater\] check failed: Could not fetch a valid release JSON from "
                        r"the remote \(the release host answered HTTP 404\)$", 20)
    start_check(w, host, item)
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
    w.service.route(RELEASE_HOST, PACKAGE, Response(200, tampered, "application/octet-stream"))
    # Signed, but for other bytes than the host serves.
    bad = manifest("2.0.7", PACKAGE_URL, sign(w, original + b"other", "2.0.7"))
    served(w, [Response(204, b"", "text/plain"), json_response(bad)])
    host = TrayHost(w)
    app, item = start(w, binary, host)
    check_at_start_done(w, app)
    start_check(w, host, item)
    dialog_titled(app, "Sonalto — Update Available")
    dialog_titled(app, "Sonalto — Update Failed")
    app.wait_for_stderr(r"^\[updater\] install failed: signature verification failed", 10)
    check(open(binary, "rb").read() == original, "the program file was changed")
    check(not os.path.exists(w.home.file("update.json")), "a refused release was remembered")
    # The program is as it was: closing the window hides it and the tray shows it again...
    window = app.window()
    window.click(window.geometry().width - 23, 14)
    wait_until(lambda: not window.is_viewable(), 10, "the close button did not hide the window")
    check(window.exists(), "the close button destroyed the window instead of hiding it")
    check(app.alive(), f"the program ended: {app.stderr()}")
    host.activate(item)
    app.shown_window(timeout=10)
    # ...and the cookie poll still saves what the page sets.
    w.service.page_eval(START_HOST, f"document.cookie = '{WEB_TOKEN}=after-refusal; "
                                    "domain=.orchard.com; path=/; max-age=86400; secure'")

    def saved():
        try:
            return "after-refusal" in open(w.home.file("cookies.json")).read()
        except FileNotFoundError:
            return False
    wait_until(saved, POLL_INTERVAL + 5, "the cookie poll no longer saves after the refusal")


def test_a_program_folder_that_cannot_be_written_says_so_and_downloads_nothing(w):
    binary = installed_copy(w)
    folder = os.path.dirname(binary)
    with open(PROGRAM, "rb") as f:
        package = f.read() + MARKER
    w.service.route(RELEASE_HOST, PACKAGE, Response(200, package, "application/octet-stream"))
    served(w, [json_response(manifest("2.0.7", PACKAGE_URL, sign(w, package, "2.0.7")))])
    # Read-only for everyone, the superuser running this test included.
    subprocess.run(["mount", "--bind", folder, folder], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
        app, _ = start(w, binary)
        app.wait_for_stderr(r"^\[updater\] install failed: " + re.escape(folder) +
                            r" is not writable by you: Read-only file system\. ", 20)
        check(not w.service.requests(host=RELEASE_HOST, path=PACKAGE), "the package was fetched")
        check(not [line for line in app.stderr_lines() if "downloading" in line],
              f"announced a download: {app.stderr_lines()}")
        check(app.alive(), f"the program ended: {app.stderr()}")
        app.kill()
    finally:
        subprocess.run(["umount", folder], check=False)


def test_a_copy_the_package_manager_owns_fetches_nothing_and_says_so(w):
    # A system folder of the world's own, which the superuser running the test can write.
    folder = "/usr/games"
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", folder], check=True)
    try:
        binary = os.path.join(folder, "sonalto")
        shutil.copy2(PROGRAM, binary)
        with open(PROGRAM, "rb") as f:
            package = f.read() + MARKER
        w.service.route(RELEASE_HOST, PACKAGE, Response(200, package, "application/octet-stream"))
        served(w, [json_response(manifest("2.0.7", PACKAGE_URL, sign(w, package, "2.0.7")))])
        host = TrayHost(w)
        app, item = start(w, binary, host)
        text = "Sonalto is installed by your package manager; it updates with the system"
        app.wait_for_stderr("^" + re.escape("[updater] " + text) + "$", 20)
        host.click(item, "Check for Updates")
        dialog_titled(app, "Sonalto — Check for Updates")
        check(not w.service.requests(host=RELEASE_HOST), "the release host was asked")
        with open(binary, "rb") as f:
            check(f.read() != package, "the program was replaced")
        app.kill()
    finally:
        subprocess.run(["umount", "-l", folder], check=False)


def test_a_release_whose_program_still_reports_the_old_version_is_installed_once(w):
    binary = installed_copy(w)
    # Correctly signed as 2.0.7, but the program in it is this one, which says 2.0.6.
    with open(PROGRAM, "rb") as f:
        package = f.read() + MARKER
    w.service.route(RELEASE_HOST, PACKAGE, Response(200, package, "application/octet-stream"))
    served(w, [json_response(manifest("2.0.7", PACKAGE_URL, sign(w, package, "2.0.7")))])
    host = TrayHost(w)
    app, _ = start(w, binary, host)
    app.wait_for_stderr(r"^\[updater\] found 2\.0\.6 -> 2\.0\.7, downloading…$", 20)
    # The restarted program is offered the same release and says why it does not install it.
    app.wait_for_stderr(r"^\[updater\] 2\.0\.7 was installed, but the program reports 2\.0\.6; "
                        r"not installing it again$", 30)
    check(open(binary, "rb").read() == package, "the program file is not the package")
    record = w.home.read_json("update.json")
    check(record == {"version": "2.0.7", "sha256": hashlib.sha256(package).hexdigest()},
          f"update.json holds {record}")
    # Asked from the tray, it says so in a dialog; still nothing is downloaded again.
    item = wait_until(lambda: host.items()[1:] and host.items()[-1], 20,
                      "the restarted program has no tray icon")
    app.window(timeout=20)
    start_check(w, host, item)
    dialog = dialog_titled(app, "Sonalto — Update Failed")
    check(dialog, "no dialog")
    check(len(w.service.requests(host=RELEASE_HOST, path=PACKAGE)) == 1,
          f"the package was downloaded {len(w.service.requests(host=RELEASE_HOST, path=PACKAGE))}"
          " times")
    check(app.alive(), f"the program ended: {app.stderr()}")


def test_a_second_check_while_one_runs_is_ignored(w):
    binary = installed_copy(w)
    up_to_date = json_response(manifest("2.0.6", PACKAGE_URL, "x"))
    up_to_date.delay = 3
    served(w, [Response(204, b"", "text/plain"), up_to_date])
    host = TrayHost(w)
    app, item = start(w, binary, host)
    check_at_start_done(w, app)
    mark = w.service.mark()
    start_check(w, host, item)
    for _ in range(5):
        host.click(item, "Check for Updates")
    dialog_titled(app, "Sonalto — Up to Date")
    # A check the user asks for once that one is over begins at its click, as a second one
    # would have at theirs: once it has asked and answered, theirs had their chance.
    served(w, [Response(404, b"", "text/plain")])
    later = start_check(w, host, item)
    dialog_titled(app, "Sonalto — Check for Updates")
    asked = w.service.requests(host=RELEASE_HOST, path=MANIFEST, since=mark)
    check(len(asked) == 2 and asked[-1] == later, f"{len(asked)} checks ran for two asks")
    dialogs = sorted(d.title() for d in app.dialogs())
    check(dialogs == ["Sonalto — Check for Updates", "Sonalto — Up to Date"], f"dialogs: {dialogs}")


def test_a_redirect_is_followed_only_to_https(w):
    binary = installed_copy(w)
    plain = "http://updates.sonalto.app/desktop/plain.json"
    w.service.route(RELEASE_HOST, MANIFEST, redirect("/desktop/moved.json", status=301))
    w.service.route(RELEASE_HOST, "/desktop/moved.json", redirect(plain, status=307))
    w.service.route(RELEASE_HOST, "/desktop/plain.json",
                    json_response(manifest("2.0.6", PACKAGE_URL, "x")))
    app, _ = start(w, binary)
    app.wait_for_stderr(r"^\[updater\] check failed: redirected away from https: "
                        + re.escape(plain) + "$", 20)
    check(w.service.requests(host=RELEASE_HOST, path="/desktop/moved.json"),
          "the https redirect was not followed")
    asked = w.service.requests(host=RELEASE_HOST, path="/desktop/plain.json")
    check(not asked, f"the plain http address was asked: {asked}")


def test_redirects_within_https_are_followed_up_to_a_bound(w):
    binary = installed_copy(w)
    # Two hops to the manifest: the check from the tray finds it up to date.
    w.service.route(RELEASE_HOST, MANIFEST, redirect("https://updates.sonalto.app/a", 302))
    w.service.route(RELEASE_HOST, "/a", redirect("/b", 308))
    w.service.route(RELEASE_HOST, "/b", json_response(manifest("2.0.6", PACKAGE_URL, "x")))
    host = TrayHost(w)
    app, item = start(w, binary, host)
    check_at_start_done(w, app)
    start_check(w, host, item)
    dialog_titled(app, "Sonalto — Up to Date")
    # A loop ends after five redirects.
    w.service.route(RELEASE_HOST, MANIFEST, redirect("/loop/1", 302))
    w.service.route(RELEASE_HOST, "/loop/*", lambda req: redirect(
        f"/loop/{int(req.path.rsplit('/', 1)[1]) + 1}", 302))
    mark = w.service.mark()
    start_check(w, host, item)
    dialog_titled(app, "Sonalto — Check for Updates")
    app.wait_for_stderr(r"^\[updater\] check failed: too many redirects \(more than 5\)$", 10)
    hops = [r.path for r in w.service.requests(host=RELEASE_HOST, since=mark)]
    check(hops == [MANIFEST] + [f"/loop/{n}" for n in range(1, 6)], f"requests: {hops}")


def test_a_manifest_over_its_size_bound_fails_the_check(w):
    binary = installed_copy(w)
    body = json.dumps(manifest("2.0.7", PACKAGE_URL, "x" * (2 << 20))).encode()
    w.service.route(RELEASE_HOST, MANIFEST, Response(200, body, "application/json"))
    app, _ = start(w, binary)
    app.wait_for_stderr(r"^\[updater\] check failed: the response is larger than 1048577 bytes$",
                        20)
    check(not w.service.requests(host=RELEASE_HOST, path=PACKAGE), "the package was asked for")


def test_a_host_that_trickles_the_head_fails_the_check_at_the_bound(w):
    binary = installed_copy(w)
    # A whole, valid answer, but its head takes twice the bound to arrive.
    slow = json_response(manifest("2.0.6", PACKAGE_URL, "x"))
    slow.trickle = 2 * MANIFEST_BOUND
    served(w, [Response(204, b"", "text/plain"), slow])
    host = TrayHost(w)
    app, item = start(w, binary, host)
    check_at_start_done(w, app)
    start_check(w, host, item)
    dialog_titled(app, "Sonalto — Check for Updates", timeout=MANIFEST_BOUND + 15)
    app.wait_for_stderr(r"^\[updater\] check failed: timed out after 30 s$", 5)
    check(not [d for d in app.dialogs() if d.title() == "Sonalto — Up to Date"],
          "the trickled answer was waited for")


if __name__ == "__main__":
    run([
        test_a_check_from_the_tray_when_up_to_date_says_so,
        test_a_missing_manifest_fails_the_check_with_its_text,
        test_a_newer_signed_release_replaces_the_program_and_starts_it_again,
        test_a_badly_signed_release_is_refused_and_the_program_carries_on,
        test_a_program_folder_that_cannot_be_written_says_so_and_downloads_nothing,
        test_a_copy_the_package_manager_owns_fetches_nothing_and_says_so,
        test_a_release_whose_program_still_reports_the_old_version_is_installed_once,
        test_a_second_check_while_one_runs_is_ignored,
        test_a_redirect_is_followed_only_to_https,
        test_redirects_within_https_are_followed_up_to_a_bound,
        test_a_manifest_over_its_size_bound_fails_the_check,
        test_a_host_that_trickles_the_head_fails_the_check_at_the_bound,
    ])
