"""The stand-in of the music service for the end-to-end tests.

One threaded HTTPS server (and a plain HTTP one) answers for every host name of the service
by the Host header. It records every request it receives and the reports that its pages POST
to /__test/report, and hands both to the test, which runs the server on threads of its own
process.

Pages served without any route of the test:

  https://<any host>/             a page of the service that reports what it sees (see
                                  pages/reporter.js); music.orchard.com's is the start page with
                                  the service's toolbar <header class="cloudos-toolbar app">
  https://idm.orchard.com/frame   the sign-in frame: a page that reports as kind "frame"

Page options (for "/" by query, e.g. "/?tamper=1&frame=1", or for a host by set_flags):
  tamper=1    after load, remove the program's elements and report kind "tamper" two frames later
  reload=1    reload the document once after the load report (loadCount 1, then 2)
  frame=1     hold an iframe of https://idm.orchard.com/frame
  churn=1     change the DOM on every animation frame
  delay_ms=N  answer the request for the page only after N milliseconds

Tests add their own pages with route(); a route's handler gets a Request and returns a Response.
"""

import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))

START_HOST = "music.orchard.com"
CLOUD_HOST = "www.orchardcloud.com"
CLOUD_HOST_CN = "www.orchardcloud.com.cn"
SIGN_IN_HOSTS = (
    "idm.orchard.com", "signin.orchard.com", "account.orchard.com",
    "idm.orchard.com.cn", "signin.orchard.com.cn", "account.orchard.com.cn",
)
RELEASE_HOST = "updates.sonalto.app"
OUTSIDE_HOST = "elsewhere.example"
LISTENBRAINZ_HOST = "api.listenbrainz.org"
HOSTS = (
    START_HOST, CLOUD_HOST, CLOUD_HOST_CN, "orchardcloud.com", "orchardcloud.com.cn",
    "orchard.com", "orchard.com.cn", *SIGN_IN_HOSTS, RELEASE_HOST, OUTSIDE_HOST,
    LISTENBRAINZ_HOST,
)

# Colours of the built-in pages, for screenshots.
PAGE_COLOR = (0x3A, 0x7D, 0x44)      # body background
TOOLBAR_COLOR = (0xFF, 0x00, 0xFF)   # the service's own toolbar (hidden by the program)
FRAME_COLOR = (0xE0, 0xC0, 0x20)     # the sign-in frame's background

ELEMENT_IDS = ("nimbus-win-chrome", "nimbus-win-chrome-style", "nimbus-win-font-fix",
               "nimbus-win-toolbar-hide")

TITLES = {
    START_HOST: "Orchard Music",
    CLOUD_HOST: "Orchard Cloud",
    CLOUD_HOST_CN: "Orchard Cloud China",
}

TEST_PREFIX = "/__test/"


class WaitTimeout(AssertionError):
    """A bounded wait ran out; the message says what was awaited and what was seen."""


def _hex(c):
    return "#%02x%02x%02x" % c


# --- requests and responses ----------------------------------------------------------------------

@dataclass
class Request:
    seq: int
    time: float            # time.monotonic() when the request head was read
    wall: float            # time.time() at the same moment
    method: str
    scheme: str            # "https" or "http"
    host: str              # the Host header without port, lower case
    path: str              # path without query
    query: str             # raw query string
    target: str            # the request target as sent
    headers: list          # [(name, value)] in order
    body: bytes = b""
    client: tuple = ()

    def header(self, name, default=None):
        name = name.lower()
        for k, v in self.headers:
            if k.lower() == name:
                return v
        return default

    @property
    def cookies(self):
        """The Cookie header as a dict name -> value."""
        out = {}
        raw = self.header("Cookie")
        if raw:
            for part in raw.split(";"):
                if "=" in part:
                    k, v = part.split("=", 1)
                    out[k.strip()] = v.strip()
        return out

    @property
    def params(self):
        """The query as a dict name -> last value."""
        return {k: v for k, v in urllib.parse.parse_qsl(self.query, keep_blank_values=True)}

    @property
    def url(self):
        return f"{self.scheme}://{self.host}{self.target}"

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return f"<{self.method} {self.url} #{self.seq}>"


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: list = field(default_factory=list)   # extra [(name, value)], e.g. Set-Cookie
    delay: float = 0.0                              # seconds to wait before answering
    drop: bool = False                              # cut the connection after the body
    trickle: float = 0.0                            # send the head byte by byte over this long
    hold: float = 0.0                               # then keep the connection open this long

    def __post_init__(self):
        if isinstance(self.body, str):
            self.body = self.body.encode("utf-8")


def html(body, status=200, headers=()):
    return Response(status, body, "text/html; charset=utf-8", list(headers))


def text(body, status=200, headers=()):
    return Response(status, body, "text/plain; charset=utf-8", list(headers))


def json_response(obj, status=200, headers=()):
    return Response(status, json.dumps(obj), "application/json", list(headers))


def redirect(location, status=302, headers=()):
    return Response(status, b"", "text/plain", [("Location", location), *headers])


def set_cookie(name, value, domain=None, path="/", max_age=None, secure=True, http_only=False,
               same_site=None):
    """A Set-Cookie header pair, for Response.headers."""
    parts = [f"{name}={value}", f"Path={path}"]
    if domain:
        parts.append(f"Domain={domain}")
    if max_age is not None:
        parts.append(f"Max-Age={int(max_age)}")
    if secure:
        parts.append("Secure")
    if http_only:
        parts.append("HttpOnly")
    if same_site:
        parts.append(f"SameSite={same_site}")
    return ("Set-Cookie", "; ".join(parts))


def media_file(body, content_type):
    """A route handler serving `body` as a media server does: byte ranges (206 with
    Content-Range) for the engine's seeks and probes, the whole file otherwise."""
    size = len(body)

    def handler(req):
        headers = [("Accept-Ranges", "bytes")]
        wanted = (req.header("Range") or "").strip()
        if not wanted.startswith("bytes=") or "," in wanted:
            return Response(200, body, content_type, headers)
        first, _, last = wanted[len("bytes="):].partition("-")
        try:
            if first:
                start, end = int(first), int(last) if last else size - 1
            else:
                start, end = max(0, size - int(last)), size - 1
        except ValueError:
            return Response(200, body, content_type, headers)
        end = min(end, size - 1)
        if start > end:
            return Response(416, b"", content_type,
                            headers + [("Content-Range", f"bytes */{size}")])
        return Response(206, body[start:end + 1], content_type,
                        headers + [("Content-Range", f"bytes {start}-{end}/{size}")])
    return handler


_reporter_js = None


def reporter_script():
    global _reporter_js
    if _reporter_js is None:
        with open(os.path.join(HERE, "pages", "reporter.js"), encoding="utf-8") as f:
            _reporter_js = f.read()
    return _reporter_js


def reporting_page(title, body_html="", *, kind="load", toolbar=False, flags=None, head_html="",
                   background=PAGE_COLOR, status=200, headers=()):
    """A page that reports what it sees (see pages/reporter.js) as a Response.

    kind: the kind of its report after load; toolbar: whether it holds the service's toolbar;
    flags: page options (tamper, reload, frame, churn)."""
    flags = dict(flags or {})
    config = dict(flags, kind=kind)
    frame = ""
    if flags.get("frame"):
        frame = ('<iframe id="signin-frame" src="https://idm.orchard.com/frame" '
                 'title="Sign in" width="480" height="240"></iframe>')
    bar = ""
    if toolbar:
        bar = ('<header class="cloudos-toolbar app" id="service-toolbar">'
               '<button id="tb-home" type="button">Home</button>'
               '<button id="tb-search" type="button">Search</button>'
               '<button id="tb-library" type="button">Library</button>'
               '</header>')
    doc = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
html, body {{ margin: 0; }}
body {{ background: {_hex(background)}; color: #fff; font: 16px sans-serif; }}
header.cloudos-toolbar {{ display: flex; gap: 8px; align-items: center; height: 52px;
  padding: 0 12px; background: {_hex(TOOLBAR_COLOR)}; }}
main {{ padding: 16px; }}
#report-btn {{ font-size: 18px; padding: 8px 16px; }}
iframe {{ border: 0; display: block; margin: 16px; }}
</style>{head_html}</head>
<body>
{bar}
<main id="content">
<h1>{title}</h1>
<p><button id="report-btn" type="button">Report</button></p>
<div id="churn"></div>
{body_html}
</main>
{frame}
<script>window.__testPage = {json.dumps(config)};</script>
<script>{reporter_script()}</script>
</body></html>
"""
    return html(doc, status, headers)


def _truthy(v):
    return str(v).lower() not in ("", "0", "false", "no", "off", "none")


# --- the server ----------------------------------------------------------------------------------

class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60                       # idle keep-alive connections are closed after this
    server_version = "OrchardStandIn/1.0"
    sys_version = ""

    def log_message(self, fmt, *args):
        self.server.service._log(fmt % args)

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                line = self.rfile.readline(65537)
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline(65537)
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        service = self.server.service
        body = self._read_body()
        host = (self.headers.get("Host") or "").strip().lower()
        if host.startswith("["):
            host = host.split("]")[0] + "]"
        elif ":" in host:
            host = host.rsplit(":", 1)[0]
        parsed = urllib.parse.urlsplit(self.path)
        self.server.service._conn.sock = self.connection
        req = service._record(
            method=self.command, scheme=self.server.scheme, host=host,
            path=parsed.path or "/", query=parsed.query, target=self.path,
            headers=list(self.headers.items()), body=body, client=self.client_address)
        try:
            resp = service._respond(req)
        except Exception as e:  # a broken route must not take the server down
            service._log(f"route error for {req!r}: {e!r}")
            resp = text(f"stand-in error: {e!r}\n", 500)
        if resp is None:
            resp = text("not found\n", 404)
        if resp.delay:
            time.sleep(resp.delay)
        if resp.trickle:
            self._send_trickled(resp)
            return
        self.send_response(resp.status)
        names = {k.lower() for k, _ in resp.headers}
        if "content-type" not in names and resp.content_type:
            self.send_header("Content-Type", resp.content_type)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(resp.body)))
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        for k, v in resp.headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD" and resp.body:
            self.wfile.write(resp.body)
        self.wfile.flush()
        if resp.hold:
            # A transfer that stalls part of the way: a body shorter than its Content-Length.
            time.sleep(resp.hold)
            self.close_connection = True
        if resp.drop:
            # A server that dies mid-transfer: the client sees the connection end early.
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _send_trickled(self, resp):
        """A host that keeps a client waiting: the head one byte at a time, spread over
        resp.trickle seconds (padded so that no byte waits longer than half a second), then the
        body. Stops when the client hangs up."""
        reason = self.responses.get(resp.status, ("",))[0]
        head = (f"HTTP/1.1 {resp.status} {reason}\r\nContent-Type: {resp.content_type}\r\n"
                f"Content-Length: {len(resp.body)}\r\nConnection: close\r\n").encode()
        padding = max(0, int(resp.trickle * 2) - len(head) - 16)
        head += b"X-Padding: " + b"a" * padding + b"\r\n\r\n"
        step = resp.trickle / len(head)
        self.close_connection = True
        try:
            for i in range(len(head)):
                self.wfile.write(head[i:i + 1])
                self.wfile.flush()
                time.sleep(step)
            self.wfile.write(resp.body)
            self.wfile.flush()
        except OSError:
            self.server.service._log(f"the client hung up during a trickled head of {self.path}")

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _dispatch


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, service, scheme, ssl_context):
        self.service = service
        self.scheme = scheme
        self.ssl_context = ssl_context
        super().__init__(address, _Handler)

    def process_request_thread(self, request, client_address):
        with self.service._lock:
            self.service._live.add(request)
        try:
            self._serve_connection(request, client_address)
        finally:
            with self.service._lock:
                self.service._live = {s for s in self.service._live
                                      if s is not request and s.fileno() != -1}

    def _serve_connection(self, request, client_address):
        # A service that hangs up closes every connection before a word is said.
        if self.service.hanging_up:
            try:
                request.close()
            except OSError:
                pass
            return
        # The TLS handshake runs on the connection's own thread, so that one slow client
        # never holds up the others.
        if self.ssl_context is not None:
            try:
                request.settimeout(10)
                plain = request
                request = self.ssl_context.wrap_socket(request, server_side=True)
                request.settimeout(None)
                # The wrapped socket is the one a service going away has to cut.
                with self.service._lock:
                    self.service._live.discard(plain)
                    self.service._live.add(request)
            except (OSError, ssl.SSLError) as e:
                self.service._log(f"TLS handshake with {client_address} failed: {e}")
                try:
                    request.close()
                except OSError:
                    pass
                return
        super().process_request_thread(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that hang up are normal (page navigations abort fetches)


class Service:
    """The stand-in service. start() binds 0.0.0.0:443 (TLS) and :80 (plain)."""

    def __init__(self, cert_file, key_file, https_port=443, http_port=80, log_file=None):
        self.cert_file = cert_file
        self.key_file = key_file
        self.https_port = https_port
        self.http_port = http_port
        self._log_file = open(log_file, "a", buffering=1) if log_file else None
        self._lock = threading.Condition()
        self._conn = threading.local()     # the connection of the request a thread serves
        self._servers = []
        self._threads = []
        self._live = set()                 # open client connections
        self.reachable = True
        self.hanging_up = False
        self.reset()

    # -- lifecycle --

    def _ssl_context(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert_file, self.key_file)
        ctx.set_alpn_protocols(["http/1.1"])
        return ctx

    def set_reachable(self, reachable):
        """False: the service goes away as a server that is down does (its ports refuse
        connections and open ones are cut); True: it answers again on the same ports, with the
        same routes and records."""
        if reachable == self.reachable:
            return
        self.reachable = reachable
        if reachable:
            self.start()
            return
        for srv in self._servers:
            srv.shutdown()
            srv.server_close()
        self._servers.clear()
        self._threads.clear()
        with self._lock:
            live = list(self._live)
        for sock in live:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def set_hanging_up(self, on):
        """True: every new connection is accepted and closed at once, before the TLS handshake
        (a server that drops its connections); False: served again."""
        self.hanging_up = on

    def use_certificate(self, cert_file, key_file):
        """Serves TLS with another certificate from the next connection on (for example one
        that nothing trusts, from World.make_certificate(..., signed_by_test_ca=False))."""
        self.cert_file, self.key_file = cert_file, key_file
        for srv in self._servers:
            if srv.scheme == "https":
                srv.ssl_context = self._ssl_context()

    def start(self):
        ctx = self._ssl_context()
        for port, scheme, c in ((self.https_port, "https", ctx), (self.http_port, "http", None)):
            if port is None:
                continue
            srv = _Server(("0.0.0.0", port), self, scheme, c)
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2},
                                 name=f"service-{scheme}", daemon=True)
            t.start()
            self._servers.append(srv)
            self._threads.append(t)
        return self

    def stop(self):
        with self._lock:
            self._stopping = True
            self._lock.notify_all()
        for srv in self._servers:
            srv.shutdown()
            srv.server_close()
        self._servers.clear()
        if self._log_file:
            self._log_file.close()
            self._log_file = None

    def reset(self):
        """Forgets routes, page options, requests, reports and commands (between test cases)."""
        with self._lock:
            self._routes = []
            self._flags = {}
            self._requests = []
            self._reports = []
            self._commands = []
            self._seq = 0
            self._cmd_seq = 0
            self._stopping = False
            self.hanging_up = False
            self._lock.notify_all()

    def _log(self, line):
        if self._log_file:
            try:
                self._log_file.write(f"{time.strftime('%H:%M:%S')} {line}\n")
            except ValueError:
                pass

    # -- routes --

    def route(self, host, path, handler, methods=None):
        """Serves `handler` for `host` ("*" for any) and `path` (exact, or a prefix when it ends
        with "*"). `handler` is a Response or a callable Request -> Response (None means 404).
        Later routes win over earlier ones and over the built-in pages."""
        with self._lock:
            self._routes.append((host.lower(), path, handler,
                                 {m.upper() for m in methods} if methods else None))

    def set_flags(self, host, **flags):
        """Page options for "/" of `host`: tamper, reload, frame, churn (booleans), delay_ms."""
        with self._lock:
            self._flags.setdefault(host.lower(), {}).update(flags)

    def _find_route(self, req):
        with self._lock:
            routes = list(reversed(self._routes))
        for host, path, handler, methods in routes:
            if host not in ("*", req.host):
                continue
            if methods and req.method not in methods:
                continue
            if path.endswith("*"):
                if not req.path.startswith(path[:-1]):
                    continue
            elif req.path != path:
                continue
            return handler
        return None

    def _respond(self, req):
        if req.path.startswith(TEST_PREFIX):
            return self._test_endpoint(req)
        handler = self._find_route(req)
        if handler is not None:
            return handler(req) if callable(handler) else handler
        return self._builtin(req)

    def _builtin(self, req):
        if req.method not in ("GET", "HEAD"):
            return None
        if req.path == "/frame" and req.host in SIGN_IN_HOSTS:
            return reporting_page("Sign in frame", '<p id="frame-body">sign-in frame</p>',
                                  kind="frame", background=FRAME_COLOR)
        if req.path == "/":
            with self._lock:
                flags = dict(self._flags.get(req.host, {}))
            for k, v in req.params.items():
                flags[k] = int(v) if k == "delay_ms" else _truthy(v)
            delay = int(flags.pop("delay_ms", 0) or 0) / 1000.0
            resp = reporting_page(TITLES.get(req.host, req.host), kind="load",
                                  toolbar=req.host in (START_HOST, CLOUD_HOST, CLOUD_HOST_CN),
                                  flags={k: v for k, v in flags.items() if v})
            resp.delay = delay
            return resp
        return None

    # -- the test channel of the pages --

    def _test_endpoint(self, req):
        name = req.path[len(TEST_PREFIX):]
        if name == "report" and req.method == "POST":
            try:
                data = json.loads(req.body.decode("utf-8") or "{}")
            except ValueError as e:
                data = {"kind": "invalid", "error": str(e), "raw": req.body[:2000].decode("latin-1")}
            if not isinstance(data, dict):
                data = {"kind": "invalid", "raw": data}
            with self._lock:
                data["host"] = req.host
                data["_seq"] = req.seq
                data["_time"] = req.time
                self._reports.append(data)
                if data.get("cmd") is not None:
                    for c in self._commands:
                        if c["id"] == data["cmd"]:
                            c["done"] = True
                self._lock.notify_all()
            return Response(204, b"", "")
        if name == "next" and req.method == "GET":
            top = req.params.get("top") == "1"
            deadline = time.monotonic() + 15
            conn = getattr(self._conn, "sock", None)
            with self._lock:
                while not self._stopping and not _peer_gone(conn):
                    now = time.monotonic()
                    for c in self._commands:
                        if c["done"] or c["host"] != req.host:
                            continue
                        if c["top"] is not None and c["top"] != top:
                            continue
                        if c["sent"] is not None and now - c["sent"] < 3:
                            continue
                        c["sent"] = now
                        return json_response(c["payload"])
                    if now >= deadline:
                        break
                    self._lock.wait(min(0.5, deadline - now))
            return Response(204, b"", "")
        return text("unknown test endpoint\n", 404)

    def _record(self, **kw):
        with self._lock:
            self._seq += 1
            req = Request(seq=self._seq, time=time.monotonic(), wall=time.time(), **kw)
            self._requests.append(req)
            self._lock.notify_all()
        self._log(f"{req.method} {req.url}")
        return req

    # -- what the test reads --

    def mark(self):
        """The sequence number of the last request so far; pass it as `since` to later waits."""
        with self._lock:
            return self._seq

    def requests(self, host=None, path=None, method=None, since=0, include_test=False):
        """Requests received, oldest first, optionally filtered. Requests of the pages' test
        channel (/__test/...) are left out unless include_test."""
        with self._lock:
            out = list(self._requests)
        return [r for r in out
                if r.seq > since
                and (host is None or r.host == host)
                and (path is None or r.path == path)
                and (method is None or r.method == method)
                and (include_test or not r.path.startswith(TEST_PREFIX))]

    def wait_for_request(self, host=None, path=None, predicate=None, timeout=10, since=0,
                         method=None, message=None):
        def match():
            for r in self.requests(host, path, method, since):
                if predicate is None or _holds(predicate, r):
                    return r
            return None
        found = self._wait(match, timeout)
        if found is None:
            seen = [repr(r) for r in self.requests(since=since)][-15:]
            raise WaitTimeout(
                (message or f"no request for host={host} path={path} within {timeout}s")
                + f"; requests seen: {seen}")
        return found

    def reports(self, kind=None, host=None, since=0):
        """Reports the pages sent, oldest first; each is the page's JSON with "host" (the
        server's view of the page's host) and "_seq" added."""
        with self._lock:
            out = list(self._reports)
        return [r for r in out
                if r["_seq"] > since
                and (kind is None or r.get("kind") == kind)
                and (host is None or r["host"] == host)]

    def wait_for_report(self, kind, predicate=None, timeout=10, host=None, since=0, message=None):
        """The first report of `kind` (and `host`) after `since` that satisfies `predicate`."""
        def match():
            for r in self.reports(kind, host, since):
                if predicate is None or _holds(predicate, r):
                    return r
            return None
        found = self._wait(match, timeout)
        if found is None:
            seen = [_brief(r) for r in self.reports(since=since)][-10:]
            raise WaitTimeout(
                (message or f"no {kind!r} report from host={host} within {timeout}s")
                + f"; reports seen: {seen}")
        return found

    def ask(self, host, op="report", timeout=10, top=True, **args):
        """Has the page on `host` (the top document, or a frame with top=False, or either with
        top=None) run a command and returns its reply report. Ops: "report" (a fresh report),
        "eval" (code=...; the reply's "value" or "error"), "navigate" (url=...), "open"
        (url=..., target=...)."""
        with self._lock:
            self._cmd_seq += 1
            cid = self._cmd_seq
            payload = dict(args, id=cid, op=op)
            self._commands.append({"id": cid, "host": host, "top": top, "payload": payload,
                                   "sent": None, "done": False})
            self._lock.notify_all()
        try:
            return self.wait_for_report(
                "reply", lambda r: r.get("cmd") == cid, timeout, host=host,
                message=f"the page on {host} did not answer {op!r} within {timeout}s")
        finally:
            with self._lock:
                self._commands = [c for c in self._commands if c["id"] != cid]

    def page_eval(self, host, code, timeout=10, top=True):
        """Runs JavaScript in the page on `host` (as the service's own page could) and returns
        its JSON value; a thrown error fails the test."""
        reply = self.ask(host, "eval", timeout, top, code=code)
        if reply.get("error") is not None:
            raise AssertionError(f"page script failed on {host}: {reply['error']}")
        return reply.get("value")

    def _wait(self, match, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = match()
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(min(left, 0.25))


def _holds(predicate, item):
    """A predicate that raises (say, on a report without the key it reads) does not hold."""
    try:
        return bool(predicate(item))
    except Exception:  # noqa: BLE001
        return False


def _peer_gone(sock):
    """Whether the client of a waiting long-poll has hung up (its page went away): the
    connection turns readable only then, as the client sends nothing while it waits."""
    if sock is None:
        return False
    try:
        return bool(select.select([sock], [], [], 0)[0])
    except (OSError, ValueError):
        return True


def _brief(report):
    keys = ("kind", "host", "href", "loadCount", "counts", "cmd", "target", "error")
    return {k: report.get(k) for k in keys if k in report}


def fetch(url, method="GET", body=None, headers=None, timeout=10, cafile=None):
    """A small HTTPS client for the test itself: returns (status, headers, body)."""
    import http.client
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        ctx = ssl.create_default_context(cafile=cafile)
        conn = http.client.HTTPSConnection(parts.hostname, parts.port or 443, timeout=timeout,
                                           context=ctx)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=timeout)
    try:
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        conn.request(method, target, body=body, headers=headers or {})
        res = conn.getresponse()
        return res.status, res.getheaders(), res.read()
    finally:
        conn.close()


__all__ = [
    "Service", "Request", "Response", "WaitTimeout", "html", "text", "json_response", "redirect",
    "set_cookie", "reporting_page", "media_file", "fetch", "HOSTS", "START_HOST", "CLOUD_HOST",
    "CLOUD_HOST_CN", "SIGN_IN_HOSTS", "RELEASE_HOST", "OUTSIDE_HOST", "PAGE_COLOR", "TOOLBAR_COLOR",
    "FRAME_COLOR", "ELEMENT_IDS", "LISTENBRAINZ_HOST",
]
