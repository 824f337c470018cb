#!/usr/bin/python3
"""Downloads land in the Downloads folder under a name of their own and end with a desktop
notification."""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import NotificationServer  # noqa: E402
from service import OUTSIDE_HOST, START_HOST, Response, html, reporting_page  # noqa: E402
from world import check, run, wait_until  # noqa: E402

REPORT = b"%PDF-1.4 stand-in report\n" * 200
LINK = ('<a id="get" href="/files/report.pdf" style="position:absolute;left:100px;top:150px;'
        'width:300px;height:80px;display:block;background:#e0e000">Get the report</a>')


def attachment(body, name, drop=False, length=None):
    headers = [("Content-Disposition", f'attachment; filename="{name}"')]
    if length is not None:
        headers.append(("Content-Length", str(length)))
    return Response(200, body, "application/octet-stream", headers, drop=drop)


def start(w):
    notes = NotificationServer(w)
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", LINK))
    w.service.route(START_HOST, "/files/report.pdf", attachment(REPORT, "report.pdf"))
    app = w.start_app()
    window = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    return notes, app, window


def files_in(folder):
    return sorted(os.listdir(folder))


def test_a_download_link_lands_in_downloads_and_a_second_copy_gets_a_number(w):
    notes, app, window = start(w)
    downloads = w.home.downloads
    window.click(250, 190)
    shown = notes.wait_for(1)
    check(files_in(downloads) == ["report.pdf"], files_in(downloads))
    with open(os.path.join(downloads, "report.pdf"), "rb") as f:
        check(f.read() == REPORT, "the saved file differs from what the server sent")
    check(shown[0]["summary"] == "Sonalto download complete", shown[0])
    check(shown[0]["body"] == "report.pdf saved to Downloads", shown[0])
    check(shown[0]["app"] == "Sonalto", shown[0])

    window.click(250, 190)
    shown = notes.wait_for(2)
    check(files_in(downloads) == ["report (1).pdf", "report.pdf"], files_in(downloads))
    check(shown[1]["body"] == "report (1).pdf saved to Downloads", shown[1])


def test_a_download_started_by_script_lands_there_too(w):
    notes, app, window = start(w)
    w.service.route(START_HOST, "/files/notes", attachment(b"notes\n", "notes.txt"))
    w.service.page_eval(START_HOST, "const a = document.createElement('a');"
                        "a.href = '/files/notes'; document.body.appendChild(a); a.click(); true")
    shown = notes.wait_for(1)
    check(files_in(w.home.downloads) == ["notes.txt"], files_in(w.home.downloads))
    check(shown[0]["body"] == "notes.txt saved to Downloads", shown[0])


def test_a_dropped_connection_gives_the_failure_notice_and_no_file(w):
    notes, app, window = start(w)
    w.service.route(START_HOST, "/files/broken",
                    attachment(b"x" * 4096, "broken.bin", drop=True, length=1_000_000))
    w.service.page_eval(START_HOST, "location.href = '/files/broken'; true")
    shown = notes.wait_for(1)
    check(shown[0]["summary"] == "Sonalto download failed", shown[0])
    check(shown[0]["body"] == "Could not download broken.bin", shown[0])
    wait_until(lambda: files_in(w.home.downloads) == [], 10,
               f"left behind: {files_in(w.home.downloads)}")


def start_slow_download(w):
    """Starts a download that stalls after 2 MB of 50 MB, and waits until part of it is on
    disk."""
    notes, app, window = start(w)
    w.service.route(START_HOST, "/files/slow", Response(
        200, b"x" * 2_000_000, "application/octet-stream",
        [("Content-Disposition", 'attachment; filename="slow.bin"'),
         ("Content-Length", "50000000")], hold=120))
    w.service.page_eval(START_HOST, "location.href = '/files/slow'; true")

    def written():
        return sum(os.path.getsize(os.path.join(w.home.downloads, name))
                   for name in files_in(w.home.downloads))
    wait_until(lambda: written() >= 1_000_000, 30,
               f"the download did not start: {files_in(w.home.downloads)}")
    return notes, app


def test_quitting_during_a_download_leaves_no_partial_file(w):
    notes, app = start_slow_download(w)
    app.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, app.stderr_tail())
    check(files_in(w.home.downloads) == [], f"left behind: {files_in(w.home.downloads)}")


def test_a_download_cut_by_the_engine_gives_the_failure_notice_and_no_file(w):
    notes, app = start_slow_download(w)
    pids = app.descendants_named("WebKitNetworkProcess")
    check(pids, f"no network process under the program: {app.descendants()}")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    shown = notes.wait_for(1)
    check(shown[0]["summary"] == "Sonalto download failed", shown[0])
    check(shown[0]["body"] == "Could not download slow.bin", shown[0])
    wait_until(lambda: files_in(w.home.downloads) == [], 10,
               f"left behind: {files_in(w.home.downloads)}")
    check(app.alive(), "the program ended with its network process")


# A third-party frame that tries, without a click, every way a script has to download: hidden
# frames of its own, a link with a download attribute, and its own navigation.
GREEDY_FRAME = """<script>
for (let i = 0; i < 3; i++) {
  const f = document.createElement('iframe');
  f.style.display = 'none'; f.src = '/files/hidden' + i; document.body.appendChild(f);
}
const a = document.createElement('a');
a.href = '/files/linked'; a.download = 'linked.bin'; document.body.appendChild(a); a.click();
setTimeout(() => { location.href = '/files/self'; }, 300);
</script>"""


def test_a_frame_of_another_site_downloads_nothing_without_a_click(w):
    notes, app, window = start(w)
    names = ["hidden0", "hidden1", "hidden2", "linked", "self"]
    for name in names:
        w.service.route(OUTSIDE_HOST, f"/files/{name}", attachment(b"ad\n", f"{name}.bin"))
    w.service.route(OUTSIDE_HOST, "/greedy", lambda req: html(f"<body>{GREEDY_FRAME}</body>"))
    mark = w.service.mark()
    w.service.page_eval(START_HOST, "const f = document.createElement('iframe');"
                        f"f.src = 'https://{OUTSIDE_HOST}/greedy'; document.body.appendChild(f);"
                        "true")
    # Its own navigation is the frame's last try.
    w.service.wait_for_request(OUTSIDE_HOST, "/files/self", since=mark, timeout=30,
                               message="the frame never ran its tries")
    # Then the page starts a download of its own, which it may: once that is saved, every try
    # before it has had its chance. (Not a click: the Chromium build takes a download that
    # comes just after one for the user's.) The engine may drop some of the frame's tries
    # before they reach Sonalto (WebKitGTK 2.54 drops hidden frames' ones): each try that
    # reaches it is refused, and none is saved.
    w.service.route(START_HOST, "/files/notes", attachment(b"notes\n", "notes.txt"))
    w.service.page_eval(START_HOST, "location.href = '/files/notes'; true")
    wait_until(lambda: "Sonalto download complete" in summaries(notes), 30,
               f"the page's own download did not complete: {notes.shown()}")
    check(files_in(w.home.downloads) == ["notes.txt"], f"saved: {files_in(w.home.downloads)}")
    refused = [m.group(1) for line in app.stderr_lines()
               if (m := re.search(r"\[downloads\] refused (\S+): ", line))]
    tried = {f"https://{OUTSIDE_HOST}/files/{name}" for name in names}
    check(set(refused) <= tried, f"refused something the frame did not try: {refused}")
    told = ["Sonalto blocked a download"] if refused else []
    wait_until(lambda: sorted(summaries(notes)) == told + ["Sonalto download complete"], 10,
               f"refused {refused}, notifications {summaries(notes)}")
    # The user's own click still downloads.
    window.click(250, 190)
    wait_until(lambda: summaries(notes).count("Sonalto download complete") == 2, 30,
               f"the click's download did not complete: {notes.shown()}")
    check(files_in(w.home.downloads) == ["notes.txt", "report.pdf"], files_in(w.home.downloads))


def summaries(notes):
    return [n["summary"] for n in notes.shown()]


def refusals(app):
    return len([line for line in app.stderr_lines() if "[downloads] refused" in line])


# A frame of another site that keeps trying to download, 20 times in 3 s, while the user types in
# the page's search field.
TRIES = 20
TRYING_FRAME = """<script>
let n = 0;
const timer = setInterval(() => {
  const f = document.createElement('iframe');
  f.src = '/files/typed' + (n++); document.body.appendChild(f);
  if (n === %d) clearInterval(timer);
}, 150);
</script>""" % TRIES
TYPING_PAGE = ('<input id="search" style="position:absolute;left:100px;top:300px;width:300px">'
               f'<iframe src="https://{OUTSIDE_HOST}/trying"></iframe>')


def test_typing_in_the_page_lets_no_frame_download(w):
    notes = NotificationServer(w)
    w.service.route(OUTSIDE_HOST, "/files/typed*",
                    lambda req: attachment(b"MZ\n", req.path.rsplit("/", 1)[1] + ".exe"))
    w.service.route(OUTSIDE_HOST, "/trying", lambda req: html(f"<body>{TRYING_FRAME}</body>"))
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", TYPING_PAGE))
    app = w.start_app()
    window = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    window.activate()
    wait_until(window.is_active, 5, "the window did not become active")
    w.service.page_eval(START_HOST, "document.getElementById('search').focus(); true")
    w.service.wait_for_request(host=OUTSIDE_HOST, path="/files/typed0", timeout=20)
    w.type_text("searching for the song whose name escapes me right now")
    wait_until(lambda: refusals(app) + len(files_in(w.home.downloads)) >= TRIES, 30,
               f"not every try was decided: {app.stderr_tail()}")
    check(files_in(w.home.downloads) == [], f"saved: {files_in(w.home.downloads)}")


def test_a_frame_of_the_services_own_host_downloads_nothing_without_a_click(w):
    notes, app, window = start(w)
    w.service.page_eval(START_HOST, "const f = document.createElement('iframe');"
                        "f.src = '/files/report.pdf'; document.body.appendChild(f); true")
    wait_until(lambda: refusals(app) == 1, 20, f"the frame's download was not refused: "
               f"{app.stderr_tail()}")
    shown = notes.wait_for(1)
    check(shown[0]["summary"] == "Sonalto blocked a download", shown[0])
    check(files_in(w.home.downloads) == [], f"saved: {files_in(w.home.downloads)}")


def test_a_page_that_loads_itself_again_gets_no_second_download_without_a_click(w):
    notes, app, window = start(w)
    for name in ("first", "second"):
        w.service.route(START_HOST, f"/files/{name}", attachment(b"x\n", f"{name}.bin"))
    w.service.page_eval(START_HOST, "location.href = '/files/first'; true")
    shown = notes.wait_for(1)
    check(shown[0]["body"] == "first.bin saved to Downloads", shown[0])
    mark = w.service.mark()
    w.service.page_eval(START_HOST, "setTimeout(() => location.reload(), 0); true")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=30)
    w.service.page_eval(START_HOST, "location.href = '/files/second'; true")
    wait_until(lambda: refusals(app) == 1, 20, f"the second try was not refused: "
               f"{app.stderr_tail()}")
    check(files_in(w.home.downloads) == ["first.bin"], f"saved: {files_in(w.home.downloads)}")


def test_a_hostile_name_stays_inside_downloads(w):
    notes, app, window = start(w)
    w.service.route(START_HOST, "/files/evil", attachment(b"#!/bin/sh\n", "../../.profile"))
    w.service.page_eval(START_HOST, "location.href = '/files/evil'; true")
    shown = notes.wait_for(1)
    check(files_in(w.home.downloads) == ["profile"], files_in(w.home.downloads))
    check(not os.path.exists(os.path.join(w.home.path, ".profile")), "written outside Downloads")
    check(shown[0]["body"] == "profile saved to Downloads", shown[0])


def test_a_download_that_fills_the_folder_fails_with_a_notice_and_leaves_nothing(w):
    downloads = w.home.downloads
    # A folder of 2 MB, in the world's own mount namespace.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", downloads], check=True)
    try:
        notes, app, window = start(w)
        w.service.route(START_HOST, "/files/big", attachment(b"x" * 5_000_000, "big.bin"))
        w.service.page_eval(START_HOST, "location.href = '/files/big'; true")
        shown = notes.wait_for(1)
        check(shown[0]["summary"] == "Sonalto download failed", shown[0])
        check(shown[0]["body"] == "Could not download big.bin", shown[0])
        wait_until(lambda: files_in(downloads) == [], 10, f"left behind: {files_in(downloads)}")
        # Nothing is left running: the next download is the only one Quit would cancel.
        window.click(250, 190)
        shown = notes.wait_for(2)
        check(shown[1]["body"] == "report.pdf saved to Downloads", shown[1])
    finally:
        subprocess.run(["umount", "-l", downloads], check=False)


def test_names_near_the_limit_are_cut_and_a_second_copy_still_fits(w):
    notes = NotificationServer(w)
    links = ""
    for i, length in enumerate((249, 254, 254)):
        name = "n" * (length - 4) + ".bin"
        w.service.route(START_HOST, f"/files/long{i}", attachment(b"long\n", name))
        links += (f'<a href="/files/long{i}" style="position:absolute;left:100px;top:{150 + i * 100}px;'
                  'width:300px;height:80px;display:block;background:#e0e000">long</a>')
    w.service.route(START_HOST, "/", lambda req: reporting_page("Player", links))
    app = w.start_app()
    window = app.window(timeout=20)
    w.service.wait_for_report("load", host=START_HOST, timeout=30)
    for i in range(3):
        window.click(250, 190 + i * 100)
        shown = notes.wait_for(i + 1)
        check(shown[i]["summary"] == "Sonalto download complete", shown[i])
    names = files_in(w.home.downloads)
    check(len(names) == 3 and all(n.endswith(".bin") and len(n.encode()) <= 255 for n in names),
          f"saved: {names}")
    check(sum(n.endswith(" (1).bin") for n in names) == 1, f"saved: {names}")
    for name in names:
        with open(os.path.join(w.home.downloads, name), "rb") as f:
            check(f.read() == b"long\n", f"{name} holds what was not sent")


if __name__ == "__main__":
    run([
        test_a_download_link_lands_in_downloads_and_a_second_copy_gets_a_number,
        test_a_download_started_by_script_lands_there_too,
        test_a_dropped_connection_gives_the_failure_notice_and_no_file,
        test_a_hostile_name_stays_inside_downloads,
        test_a_frame_of_another_site_downloads_nothing_without_a_click,
        test_quitting_during_a_download_leaves_no_partial_file,
        test_a_download_cut_by_the_engine_gives_the_failure_notice_and_no_file,
        test_a_download_that_fills_the_folder_fails_with_a_notice_and_leaves_nothing,
        test_names_near_the_limit_are_cut_and_a_second_copy_still_fits,
        test_typing_in_the_page_lets_no_frame_download,
        test_a_frame_of_the_services_own_host_downloads_nothing_without_a_click,
        test_a_page_that_loads_itself_again_gets_no_second_download_without_a_click,
    ])
