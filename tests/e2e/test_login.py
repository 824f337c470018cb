#!/usr/bin/python3
"""Staying signed in: a sign-in made in Sonalto is kept in cookies.json and is back in the
webview before the service's first request of the next start; the service's changes to its
cookies are saved, an unchanged jar is never rewritten, an exit request saves first, the tray's
Sign Out forgets everything, the regional cloud host the user last visited is where the next
start goes, and windows the service's pages open land in the main view or the default browser."""
import json
import os
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import TrayHost, install_recording_browser  # noqa: E402
from service import (CLOUD_HOST, CLOUD_HOST_CN, OUTSIDE_HOST, RELEASE_HOST,  # noqa: E402
                     START_HOST, WaitTimeout, html, redirect, reporting_page, set_cookie)
from world import check, run, wait_until  # noqa: E402

WEB_TOKEN = "X-ORCHARD-WEBAUTH-TOKEN"
SESSION_TOKEN = "X-ORCHARD-DS-WEB-SESSION-TOKEN"
SIGN_IN_HOST = "idm.orchard.com"
SIGN_IN_URL = f"https://{SIGN_IN_HOST}/signin"
START_PAGE = f"https://{START_HOST}/"
COOKIE_KEYS = ["url", "name", "value", "domain", "path", "secure", "httpOnly", "expirationDate",
               "sameSite"]
MONTH = 30 * 86400
LOAD_TIMEOUT = 30
POLL_INTERVAL = 5.0
# How long after a change the 5-second poll may take to have the file written.
POLL_SLACK = 2.0
SETTINGS_WITH_HOST = ('{{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false,'
                      '\n  "nimbusHost": "{host}"\n}}')


# --- the service's sign-in -----------------------------------------------------------------------

class Account:
    """The values the service's sign-in hands out. Each test has its own, so that a value seen
    anywhere can only come from that test's sign-in."""

    def __init__(self, tag):
        self.web = f"web-{tag}-4f9c2a"
        self.session = f"session-{tag}-81d3e7"
        self.flow = f"flow-{tag}"
        self.csrf = f"csrf-{tag}-3a"

    def values(self):
        return (self.web, self.session, self.flow, self.csrf)


def serve_sign_in(w, account, back=START_PAGE):
    """The sign-in page: sets both auth cookies and a strict same-site cookie on the company
    domain, a cookie of the sign-in host alone, and sends the browser back to `back`."""
    w.service.route(SIGN_IN_HOST, "/signin", redirect(back, headers=[
        set_cookie(WEB_TOKEN, account.web, domain=".orchard.com", max_age=MONTH,
                   same_site="None"),
        set_cookie(SESSION_TOKEN, account.session, domain=".orchard.com", max_age=MONTH,
                   http_only=True, same_site="Lax"),
        set_cookie("orchard-csrf", account.csrf, domain=".orchard.com", max_age=MONTH,
                   same_site="Strict"),
        set_cookie("idm-flow", account.flow, path="/account", max_age=MONTH),
    ]))


def stored_record(name, value, domain, expires, path="/", http_only=False,
                  same_site="no_restriction"):
    return {"url": "https://" + domain.lstrip(".") + path, "name": name, "value": value,
            "domain": domain, "path": path, "secure": True, "httpOnly": http_only,
            "expirationDate": int(expires), "sameSite": same_site}


def signed_in_records(account, domain=".orchard.com"):
    """A sign-in as cookies.json of an earlier run holds it."""
    expires = time.time() + MONTH
    return [stored_record(WEB_TOKEN, account.web, domain, expires),
            stored_record(SESSION_TOKEN, account.session, domain, expires, http_only=True,
                          same_site="lax")]


# --- the files -----------------------------------------------------------------------------------

def cookie_file(w):
    return w.home.file("cookies.json")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_cookie_file(w, content):
    os.makedirs(w.home.data_dir, mode=0o700, exist_ok=True)
    if not isinstance(content, bytes):
        content = json.dumps(content, indent=2).encode()
    with open(cookie_file(w), "wb") as f:
        f.write(content)
    os.chmod(cookie_file(w), 0o600)


def write_settings(w, text):
    os.makedirs(w.home.data_dir, mode=0o700, exist_ok=True)
    with open(w.home.file("settings.json"), "w") as f:
        f.write(text)


def stored_cookies(w):
    """The records of cookies.json, or None while it is missing or not a JSON array."""
    raw = read_bytes(cookie_file(w))
    try:
        records = json.loads(raw.decode("utf-8"))
    except (AttributeError, ValueError):
        return None
    return records if isinstance(records, list) else None


def stored_value(w, name):
    for record in stored_cookies(w) or []:
        if record.get("name") == name:
            return record.get("value")
    return None


def wait_for_stored(w, expected, timeout, message):
    """Waits until cookies.json holds every name -> value of `expected`; returns the records."""
    def holds():
        records = stored_cookies(w)
        if records is None:
            return None
        have = {r.get("name"): r.get("value") for r in records}
        return records if all(have.get(k) == v for k, v in expected.items()) else None
    try:
        return wait_until(holds, timeout)
    except WaitTimeout:
        raise AssertionError(f"{message} (after {timeout}s cookies.json is "
                             f"{describe_file(w)})") from None


def check_file_format(w):
    """cookies.json is the program's pretty-printed array, keys in their fixed order."""
    raw = read_bytes(cookie_file(w)).decode("utf-8")
    records = json.loads(raw)
    expected = json.dumps(records, indent=2, ensure_ascii=False)
    at = next((i for i, (a, b) in enumerate(zip(raw, expected)) if a != b),
              min(len(raw), len(expected)))
    check(raw == expected,
          f"cookies.json is not laid out as two-space pretty JSON without a final line break: "
          f"it differs on line {raw.count(chr(10), 0, at) + 1} ({len(raw)} characters, "
          f"{len(expected)} expected)")
    for r in records:
        check(list(r) == COOKIE_KEYS, f"record keys {list(r)}, expected {COOKIE_KEYS}")
    return records


def check_private(w):
    data_mode = stat.S_IMODE(os.stat(w.home.data_dir).st_mode)
    file_mode = stat.S_IMODE(os.stat(cookie_file(w)).st_mode)
    check(data_mode == 0o700, f"the data folder has mode {data_mode:o}, expected 700")
    check(file_mode == 0o600, f"cookies.json has mode {file_mode:o}, expected 600")


def settings(w):
    return json.loads(read_bytes(w.home.file("settings.json")))


def describe_file(w):
    """cookies.json told by its cookies' names, never their values."""
    raw = read_bytes(cookie_file(w))
    if raw is None:
        return "missing"
    records = stored_cookies(w)
    if records is None:
        return f"{len(raw)} bytes that are no JSON array"
    return f"{raw[:2]!r}... with the cookies {[r.get('name') for r in records]}"


def cookie_file_state(w):
    """What a rewrite of cookies.json would change: its inode, mtime and size, and any
    temporary file beside it."""
    try:
        st = os.stat(cookie_file(w))
        state = (st.st_ino, st.st_mtime_ns, st.st_size)
    except FileNotFoundError:
        state = None
    temps = sorted(n for n in os.listdir(w.home.data_dir) if n.startswith("cookies.")
                   and n != "cookies.json")
    return state, temps


# --- the program ---------------------------------------------------------------------------------

def start(w, args=(), host=START_HOST, tray=False):
    """Starts Sonalto (with a tray host first when `tray`) and waits for the first page on
    `host` to report; returns the app, that report, the service's mark before the start and
    the tray host."""
    mark = w.service.mark()
    tray_host = TrayHost(w) if tray else None
    app = w.start_app(args)
    report = w.service.wait_for_report(
        "load", host=host, since=mark, timeout=LOAD_TIMEOUT,
        message=f"the page on {host} never loaded")
    return app, report, mark, tray_host


def first_request(w, mark):
    """The first request for the service's pages after `mark` (the release host's update
    checks and the pages' test channel aside)."""
    return w.service.wait_for_request(predicate=lambda r: r.host != RELEASE_HOST, since=mark,
                                      timeout=LOAD_TIMEOUT,
                                      message="the program requested no page of the service")


def end_with_sigterm(app):
    app.send_signal(signal.SIGTERM)
    code = app.wait_exit(15)
    check(code == 0, f"SIGTERM ended the program with {code}; stderr: {app.stderr_tail()}")


def check_no_value_logged(app, values):
    text = app.stderr()
    leaked = [i for i, v in enumerate(values) if v in text]
    check(not leaked, f"stderr of {app.name} (pid {app.pid}) shows the value of "
                      f"{len(leaked)} cookie(s) (see {app.stderr_path})")


def visible_windows(w, app):
    return [x for x in w.windows(pid=app.pid, visible=True) if not x.is_dialog()]


def check_one_window(w, app):
    shown = visible_windows(w, app)
    check(len(shown) <= 1, f"the program shows {len(shown)} windows: "
                           f"{[x.title() for x in shown]}")


BUTTON_STYLE = ("position:absolute;left:{x}px;top:{y}px;width:300px;height:80px;border:0;"
                "background:#e0e000;")


def page_with_buttons(buttons, title="Orchard Music", extra=""):
    """The start page with buttons at fixed places, each running `onclick` when clicked:
    buttons is a list of (id, onclick); the i-th is at (100, 200 + 120 i). `extra` is more of
    the page's body."""
    body = extra + "".join(
        f'<button id="{bid}" type="button" style="{BUTTON_STYLE.format(x=100, y=200 + 120 * i)}"'
        f' onclick="{code}">{bid}</button>' for i, (bid, code) in enumerate(buttons))
    return reporting_page(title, body, toolbar=True)


def click_button(w, window, index, bid):
    """Clicks the index-th button as a user would and waits for the page to see the click."""
    mark = w.service.mark()
    x, y = 250, 240 + 120 * index
    window.click(x, y)
    w.service.wait_for_report("click", lambda r: r["target"] == bid, timeout=10, since=mark,
                              message=f"the page did not see the click on {bid!r}")


def check_signed_in_request(req, account, what):
    cookies = req.cookies
    check(cookies.get(WEB_TOKEN) == account.web and cookies.get(SESSION_TOKEN) ==
          account.session,
          f"{what} ({req!r}) does not carry the sign-in: it sends the cookies "
          f"{sorted(cookies)}")


# --- signing in ----------------------------------------------------------------------------------

def test_a_sign_in_is_saved_privately_and_is_back_before_the_next_first_request(w):
    account = Account("a")
    serve_sign_in(w, account)
    app, _, _, _ = start(w)
    check(stored_cookies(w) in (None, []), f"cookies.json before any sign-in: {describe_file(w)}")

    mark = w.service.mark()
    w.service.ask(START_HOST, "navigate", url=SIGN_IN_URL)
    w.service.wait_for_request(SIGN_IN_HOST, "/signin", since=mark, timeout=15,
                               message="the sign-in page was not requested")
    w.service.wait_for_report("load", lambda r: WEB_TOKEN in r["cookie"], host=START_HOST,
                              since=mark, timeout=15,
                              message="the start page did not come back signed in")
    signed_in_at = time.time()
    wait_for_stored(w, {WEB_TOKEN: account.web, SESSION_TOKEN: account.session}, 10,
                    "the sign-in was not saved after the signed-in page loaded")

    records = check_file_format(w)
    by_name = {r["name"]: r for r in records}
    check(set(by_name) == {WEB_TOKEN, SESSION_TOKEN, "orchard-csrf", "idm-flow"},
          f"cookies.json holds {sorted(by_name)}")
    web, session, flow = by_name[WEB_TOKEN], by_name[SESSION_TOKEN], by_name["idm-flow"]
    csrf = by_name["orchard-csrf"]
    for r in (web, session, csrf):
        check(r["domain"] == ".orchard.com" and r["url"] == "https://orchard.com/"
              and r["path"] == "/" and r["secure"] is True,
              f"{r['name']}: domain {r['domain']!r}, url {r['url']!r}, path {r['path']!r}, "
              f"secure {r['secure']!r}")
        check(abs(r["expirationDate"] - (signed_in_at + MONTH)) < 120,
              f"{r['name']} expires at {r['expirationDate']}, expected about "
              f"{int(signed_in_at + MONTH)}")
    check(web["httpOnly"] is False and session["httpOnly"] is True,
          f"httpOnly {web['httpOnly']!r} / {session['httpOnly']!r}")
    check((web["sameSite"], session["sameSite"], csrf["sameSite"])
          == ("no_restriction", "lax", "strict"),
          f"sameSite {web['sameSite']!r} / {session['sameSite']!r} / {csrf['sameSite']!r}")
    check((flow["domain"], flow["url"], flow["path"], flow["value"])
          == (SIGN_IN_HOST, f"https://{SIGN_IN_HOST}/account", "/account", account.flow),
          f"the sign-in host's own cookie was stored as {flow['domain']!r} {flow['url']!r} "
          f"{flow['path']!r}")
    check_private(w)
    saved = read_bytes(cookie_file(w))
    end_with_sigterm(app)

    again, _, mark, _ = start(w)
    lines = again.stderr_lines()
    applied = [i for i, line in enumerate(lines) if line == "[cookies] applied 4 cookies from disk"]
    restored = [i for i, line in enumerate(lines)
                if line == "[cookies] restored persisted Orchard cookies"]
    check(applied and restored and applied[0] < restored[0],
          f"the restart did not log the restore of the 4 saved cookies: {lines}")
    req = first_request(w, mark)
    check((req.host, req.path) == (START_HOST, "/"), f"the first request was {req!r}")
    check_signed_in_request(req, account, "the first request of the next start")
    check(req.cookies.get("orchard-csrf") == account.csrf,
          f"the first request of the next start lacks the strict cookie: {sorted(req.cookies)}")
    check(read_bytes(cookie_file(w)) == saved, "the restart rewrote cookies.json")
    end_with_sigterm(again)
    for p in (app, again):
        check_no_value_logged(p, account.values())


def test_a_sign_in_pop_up_opened_on_a_click_loads_in_the_main_view(w):
    account = Account("b")
    serve_sign_in(w, account)
    w.service.route(START_HOST, "/", lambda _req: page_with_buttons(
        [("sign-in", f"window.open('{SIGN_IN_URL}')")]))
    app, _, _, _ = start(w)
    window = app.window(timeout=10)
    mark = w.service.mark()
    click_button(w, window, 0, "sign-in")
    w.service.wait_for_request(SIGN_IN_HOST, "/signin", since=mark, timeout=10,
                               message="the sign-in pop-up's page was never requested")
    w.service.wait_for_report("load", lambda r: WEB_TOKEN in r["cookie"], host=START_HOST,
                              since=mark, timeout=15,
                              message="the main view did not come back signed in")
    check_one_window(w, app)
    wait_for_stored(w, {WEB_TOKEN: account.web, SESSION_TOKEN: account.session}, 10,
                    "the sign-in made in the pop-up was not saved")
    check_no_value_logged(app, account.values())


def test_a_sign_in_window_opened_while_the_user_holds_ctrl_still_loads_in_the_main_view(w):
    # The keys held when the window comes are not the click's: it came from the page's script.
    record = install_recording_browser(w)
    account = Account("d")
    serve_sign_in(w, account)
    opener = f"setTimeout(function () {{ window.open('{SIGN_IN_URL}'); }}, 500)"
    w.service.route(START_HOST, "/", lambda _req: page_with_buttons([("sign-in", opener)]))
    app, _, _, _ = start(w)
    window = app.window(timeout=10)
    mark = w.service.mark()
    x, y = window.to_screen(250, 240)
    w.xdotool("mousemove", str(x), str(y), "click", "1", "keydown", "ctrl",
              "mousemove_relative", "5", "5")
    try:
        w.service.wait_for_request(SIGN_IN_HOST, "/signin", since=mark, timeout=10,
                                   message="the sign-in window's page was never requested")
    finally:
        w.xdotool("keyup", "ctrl")
    check(not os.path.exists(record), "the browser was asked to open the sign-in window")
    check_one_window(w, app)


def test_a_window_a_page_opens_without_a_click_is_blocked(w):
    # The pop-up blocker stays on: a page cannot open windows (or the user's browser) on its own.
    record = install_recording_browser(w)
    account = Account("c")
    serve_sign_in(w, account)
    later = "https://elsewhere.example/later"
    opener = (f"<script>setTimeout(function () {{ window.open('{SIGN_IN_URL}'); "
              "window.open('https://elsewhere.example/spam'); window.__opened = true; }, 300);"
              "</script>")
    w.service.route(START_HOST, "/", lambda _req: page_with_buttons(
        [("later", f"window.open('{later}')")], extra=opener))
    app, _, mark, _ = start(w)
    wait_until(lambda: w.service.page_eval(START_HOST, "window.__opened === true"), 10,
               "the page never tried to open its windows")
    # A window the user asks for after them goes the same way, after them: once it reached the
    # browser, the blocked ones had their chance.
    click_button(w, app.window(timeout=10), 0, "later")
    wait_until(lambda: os.path.exists(record) and later in open(record).read(), 10,
               "the window the user asked for did not reach the browser")
    check(open(record).read().splitlines() == [later],
          f"the browser was asked to open a blocked window: {open(record).read()!r}")
    check(not w.service.requests(host=SIGN_IN_HOST, since=mark), "the blocked window loaded")
    check_one_window(w, app)


# --- keeping the file current --------------------------------------------------------------------

def test_a_changed_value_is_saved_by_the_poll_and_an_unchanged_jar_is_never_rewritten(w):
    account = Account("d")
    write_cookie_file(w, signed_in_records(account))
    renewed = "web-d-renewed-0b7e55"
    w.service.route(START_HOST, "/session/renew", lambda _req: html("renewed", headers=[
        set_cookie(WEB_TOKEN, renewed, domain=".orchard.com", max_age=MONTH, same_site="None")]))
    before = cookie_file_state(w)
    app, _, mark, _ = start(w)
    # Only the file of an earlier run: the webview's own profile is new.
    check_signed_in_request(first_request(w, mark), account, "the first request")

    watch_until = time.monotonic() + 2 * POLL_INTERVAL + 2
    while time.monotonic() < watch_until:
        now = cookie_file_state(w)
        check(now == before, f"cookies.json was written although no cookie changed: "
                             f"{before} -> {now}")
        time.sleep(0.05)  # a watch across two polls: an unchanged jar's poll leaves no trace

    mark = w.service.mark()
    w.service.page_eval(START_HOST, "fetch('/session/renew').then(function (r) { return r.status; })")
    renewed_at = w.service.wait_for_request(START_HOST, "/session/renew", since=mark).time
    wait_for_stored(w, {WEB_TOKEN: renewed, SESSION_TOKEN: account.session},
                    POLL_INTERVAL + POLL_SLACK + 1, "the renewed value was not saved")
    took = time.monotonic() - renewed_at
    check(took <= POLL_INTERVAL + POLL_SLACK,
          f"the renewed value took {took:.1f}s to reach cookies.json")
    check_file_format(w)
    check_private(w)
    check_no_value_logged(app, (*account.values(), renewed))
    end_with_sigterm(app)


def test_an_exit_request_saves_the_latest_cookies_before_ending_with_zero(w):
    app, _, _, _ = start(w)

    def set_token(value):
        w.service.page_eval(START_HOST, f"document.cookie = '{WEB_TOKEN}={value}; "
                                        f"domain=.orchard.com; path=/; max-age={MONTH}; secure'")
    # The first value goes in by the poll; the second is set right after that poll, so only
    # the save of the exit request can have written it.
    set_token("web-e-first")
    wait_for_stored(w, {WEB_TOKEN: "web-e-first"}, POLL_INTERVAL + POLL_SLACK,
                    "the poll did not save a cookie the page set")
    polled_at = time.monotonic()
    set_token("web-e-second")
    app.send_signal(signal.SIGTERM)
    check(time.monotonic() - polled_at < POLL_INTERVAL - 1,
          "the page took too long to set the second value; the case proves nothing")
    code = app.wait_exit(15)
    check(code == 0, f"SIGTERM ended the program with {code}; stderr: {app.stderr_tail()}")
    check(stored_value(w, WEB_TOKEN) == "web-e-second",
          "the exit request did not save the cookie set just before it")
    check_file_format(w)
    check_no_value_logged(app, ("web-e-first", "web-e-second"))


def test_a_broken_cookie_file_reads_as_signed_out_and_is_replaced_by_the_next_sign_in(w):
    account = Account("f")
    good = json.dumps(signed_in_records(account), indent=2).encode()
    broken = {
        "a file cut off in the middle": good[:len(good) // 2],
        "bytes that are not UTF-8": good.replace(account.web.encode(), b"\xff\xfe", 1),
        "an expiry with a fraction": json.dumps(
            [dict(r, expirationDate=r["expirationDate"] + 0.5)
             for r in signed_in_records(account)], indent=2).encode(),
    }
    for what, content in broken.items():
        w.new_home()
        write_cookie_file(w, content)
        serve_sign_in(w, account)
        try:
            app, _, mark, _ = start(w)
        except WaitTimeout as e:
            raise AssertionError(f"with {what}: {e}") from None
        check("[cookies] no persisted cookies" in app.stderr_lines(),
              f"with {what}: no '[cookies] no persisted cookies' line: {app.stderr_lines()}")
        req = first_request(w, mark)
        check(WEB_TOKEN not in req.cookies, f"with {what}: the first request was signed in")
        mark = w.service.mark()
        w.service.ask(START_HOST, "navigate", url=SIGN_IN_URL)
        w.service.wait_for_report("load", lambda r: WEB_TOKEN in r["cookie"], host=START_HOST,
                                  since=mark, timeout=15,
                                  message=f"with {what}: the page did not come back signed in")
        wait_for_stored(w, {WEB_TOKEN: account.web, SESSION_TOKEN: account.session}, 10,
                        f"with {what}: the broken file was not replaced by the sign-in")
        check_file_format(w)
        check(read_bytes(cookie_file(w) + ".broken") == content,
              f"with {what}: the unreadable file was not kept as cookies.json.broken")
        check(app.alive(), f"with {what}: the program ended ({app.poll()})")
        end_with_sigterm(app)


# --- signing out ---------------------------------------------------------------------------------

def sign_out(w, host):
    """Clicks the tray's Sign Out as the user would; returns the service's mark before it."""
    mark = w.service.mark()
    host.click(host.wait_for_item(), "Sign Out")
    return mark


def test_sign_out_in_the_tray_forgets_the_sign_in(w):
    account = Account("g")
    write_cookie_file(w, signed_in_records(account))
    app, _, mark, host = start(w, ["--start-minimised"], tray=True)
    check_signed_in_request(first_request(w, mark), account, "the first request")
    check(not visible_windows(w, app), "started minimised, yet a window is visible")

    mark = sign_out(w, host)
    wait_until(lambda: read_bytes(cookie_file(w)) == b"[]", 10,
               f"cookies.json is {describe_file(w)} after signing out, not []")
    req = w.service.wait_for_request(START_HOST, "/", since=mark, timeout=15,
                                     message="signing out did not take the view home")
    check(not ({WEB_TOKEN, SESSION_TOKEN} & set(req.cookies)),
          f"the home page after signing out was requested signed in: {sorted(req.cookies)}")
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=15,
                              message="the home page did not load after signing out")
    window = app.window(timeout=10)
    check(window.is_viewable(), f"signing out did not show the window ({window.map_state()})")
    check("nimbusHost" not in settings(w), f"settings.json: {settings(w)}")
    check_private(w)
    end_with_sigterm(app)
    check(read_bytes(cookie_file(w)) == b"[]",
          f"cookies.json changed after signing out: {describe_file(w)}")

    # The webview's own profile must have forgotten the sign-in as well.
    again, _, mark, _ = start(w)
    check("[cookies] no persisted cookies" in again.stderr_lines(),
          f"the start after signing out did not find the store empty: {again.stderr_lines()}")
    req = first_request(w, mark)
    check((req.host, req.path) == (START_HOST, "/"), f"the first request was {req!r}")
    check(not ({WEB_TOKEN, SESSION_TOKEN} & set(req.cookies)),
          f"the start after signing out is still signed in: it sends {sorted(req.cookies)}")
    end_with_sigterm(again)
    for p in (app, again):
        check_no_value_logged(p, account.values())


def test_sign_out_forgets_the_regional_host(w):
    account = Account("i")
    write_cookie_file(w, signed_in_records(account))
    write_settings(w, SETTINGS_WITH_HOST.format(host=CLOUD_HOST))
    app, _, mark, host = start(w, host=CLOUD_HOST, tray=True)
    req = first_request(w, mark)
    check(req.host == CLOUD_HOST, f"with the preference {CLOUD_HOST} the first request was "
                                  f"{req!r}")

    mark = sign_out(w, host)
    wait_until(lambda: read_bytes(cookie_file(w)) == b"[]", 10,
               f"cookies.json is {describe_file(w)} after signing out, not []")
    # Signing out forgets the region: home is the configured start page again.
    w.service.wait_for_report("load", host=START_HOST, since=mark, timeout=15,
                              message="signing out did not take the view to the start page")
    check("nimbusHost" not in settings(w),
          f"once signed out and back home, settings.json still names a region: {settings(w)}")
    end_with_sigterm(app)

    again, _, mark, _ = start(w)
    req = first_request(w, mark)
    check((req.host, req.path) == (START_HOST, "/"),
          f"the start after signing out requested {req!r} first, not the start page")
    end_with_sigterm(again)


# --- the regional cloud host ---------------------------------------------------------------------

def test_the_china_cloud_host_the_user_visited_is_where_the_next_start_goes(w):
    app, _, _, _ = start(w)
    mark = w.service.mark()
    w.service.ask(START_HOST, "navigate", url=f"https://{CLOUD_HOST_CN}/")
    w.service.wait_for_report("load", host=CLOUD_HOST_CN, since=mark, timeout=15,
                              message="the China cloud host's page did not load")
    wait_until(lambda: settings(w).get("nimbusHost") == CLOUD_HOST_CN, 10,
               "visiting the China cloud host did not make it the preference")
    end_with_sigterm(app)
    check(settings(w).get("nimbusHost") == CLOUD_HOST_CN, f"settings.json: {settings(w)}")

    again, _, mark, _ = start(w, host=CLOUD_HOST_CN)
    req = first_request(w, mark)
    check((req.host, req.path) == (CLOUD_HOST_CN, "/"), f"the next start requested {req!r} first")
    check(not w.service.requests(host=START_HOST, since=mark),
          f"the next start also went to {START_HOST}")
    end_with_sigterm(again)


def test_a_frame_of_the_china_cloud_host_in_the_page_moves_nothing(w):
    app, _, _, _ = start(w)
    mark = w.service.mark()
    w.service.page_eval(START_HOST, f"""(function () {{
        var frame = document.createElement("iframe");
        frame.src = "https://{CLOUD_HOST_CN}/";
        document.body.appendChild(frame);
        return true; }})()""")
    # The frame's own report comes after every load event of it the program saw.
    w.service.wait_for_report("load", host=CLOUD_HOST_CN, since=mark, timeout=15,
                              message="the frame did not load")
    end_with_sigterm(app)
    check(settings(w).get("nimbusHost") != CLOUD_HOST_CN, f"settings.json: {settings(w)}")
    again, _, mark, _ = start(w)
    req = first_request(w, mark)
    check(req.host == START_HOST, f"the next start requested {req!r} first")
    end_with_sigterm(again)


def test_a_stored_china_sign_in_outweighs_the_international_preference(w):
    account = Account("h")
    write_cookie_file(w, signed_in_records(account, domain=".orchard.com.cn"))
    write_settings(w, SETTINGS_WITH_HOST.format(host=CLOUD_HOST))
    app, _, mark, _ = start(w, host=CLOUD_HOST_CN)
    req = first_request(w, mark)
    check((req.host, req.path) == (CLOUD_HOST_CN, "/"), f"the first request was {req!r}")
    check(settings(w).get("nimbusHost") == CLOUD_HOST_CN,
          f"the preference was not moved to the China host: {settings(w)}")
    end_with_sigterm(app)


# --- windows the pages open ----------------------------------------------------------------------

def test_a_window_the_page_opens_for_another_site_goes_to_the_default_browser(w):
    record = install_recording_browser(w)
    outside = f"https://{OUTSIDE_HOST}/news?id=7"
    w.service.route(START_HOST, "/", lambda _req: page_with_buttons([
        ("blank", "window.open('about:blank')"),
        ("outside", f"window.open('{outside}')"),
    ]))
    app, _, _, _ = start(w)
    window = app.window(timeout=10)
    mark = w.service.mark()
    click_button(w, window, 0, "blank")
    click_button(w, window, 1, "outside")
    opened = wait_until(lambda: os.path.exists(record) and open(record).read(), 10,
                        "the default browser was not asked to open the other site")
    check(opened.splitlines() == [outside],
          f"the default browser was asked to open {opened.splitlines()}")
    check_one_window(w, app)
    check(not w.service.requests(host=OUTSIDE_HOST), "the other site was loaded in Sonalto")
    check(not w.service.reports("load", since=mark),
          "the main view left the start page")


if __name__ == "__main__":
    run([
        test_a_sign_in_is_saved_privately_and_is_back_before_the_next_first_request,
        test_a_sign_in_pop_up_opened_on_a_click_loads_in_the_main_view,
        test_a_sign_in_window_opened_while_the_user_holds_ctrl_still_loads_in_the_main_view,
        test_a_window_a_page_opens_without_a_click_is_blocked,
        test_a_changed_value_is_saved_by_the_poll_and_an_unchanged_jar_is_never_rewritten,
        test_an_exit_request_saves_the_latest_cookies_before_ending_with_zero,
        test_a_broken_cookie_file_reads_as_signed_out_and_is_replaced_by_the_next_sign_in,
        test_sign_out_in_the_tray_forgets_the_sign_in,
        test_sign_out_forgets_the_regional_host,
        test_the_china_cloud_host_the_user_visited_is_where_the_next_start_goes,
        test_a_frame_of_the_china_cloud_host_in_the_page_moves_nothing,
        test_a_stored_china_sign_in_outweighs_the_international_preference,
        test_a_window_the_page_opens_for_another_site_goes_to_the_default_browser,
    ])
