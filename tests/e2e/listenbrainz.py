"""A stand-in of the ListenBrainz API on the test network (HTTPS with the test CA, at its real
host name): validate-token and submit-listens with the documented answers, status codes and
rate-limit headers, and a keyring for the token: a real gnome-keyring-daemon on the world's
session bus, unlocked for the test, read and written over the Secret Service interface."""
import json
import threading

from gi.repository import Gio, GLib

from service import LISTENBRAINZ_HOST, Response, json_response
from world import wait_until

SUBMIT = "/1/submit-listens"
VALIDATE = "/1/validate-token"
SECRETS = "org.freedesktop.secrets"
SECRET_PATH = "/org/freedesktop/secrets"
SCHEMA = "app.sonalto.Sonalto.Scrobbler"


class ListenBrainz:
    """Knows one user and token. `answers` are taken in turn for submissions of listens (not
    of playing_now): a status, or (status, headers); when none are left, 200 it is. What was
    accepted is in `accepted`, each listen once, in the order it came. While `unreachable`,
    every submission is cut short."""

    def __init__(self, w, token="0123-token", user="ana"):
        self.w, self.token, self.user = w, token, user
        self.answers = []
        self.accepted = []
        self.unreachable = False
        self._lock = threading.Lock()
        w.service.route(LISTENBRAINZ_HOST, VALIDATE, self._validate)
        w.service.route(LISTENBRAINZ_HOST, SUBMIT, self._submit)

    def _authorized(self, req):
        return req.header("Authorization") == f"Token {self.token}"

    def _validate(self, req):
        if not self._authorized(req):
            return json_response({"code": 200, "message": "Token invalid.", "valid": False})
        return json_response({"code": 200, "message": "Token valid.", "valid": True,
                              "user_name": self.user})

    def _submit(self, req):
        if self.unreachable:
            # Cut in the middle of the answer, as a network that goes away does.
            return Response(200, b"{", "application/json", [("Content-Length", "4096")],
                            drop=True)
        if req.method != "POST":
            return json_response({"code": 405, "error": "Method not allowed"}, 405)
        if not self._authorized(req):
            return json_response({"code": 401, "error": "Invalid authorization token."}, 401)
        body = json.loads(req.body)
        if body["listen_type"] == "playing_now":
            return json_response({"status": "ok"})
        with self._lock:
            answer = self.answers.pop(0) if self.answers else 200
        status, headers = answer if isinstance(answer, tuple) else (answer, [])
        if status == 200:
            with self._lock:
                self.accepted.extend(body["payload"])
            return json_response({"status": "ok"})
        return json_response({"code": status, "error": "refused by the test"}, status, headers)

    def submissions(self, listen_type, since=0):
        """The bodies of submissions of that type received, oldest first."""
        out = []
        for r in self.w.service.requests(LISTENBRAINZ_HOST, SUBMIT, "POST", since):
            body = json.loads(r.body)
            if body["listen_type"] == listen_type:
                out.append((r, body))
        return out

    def wait_for_accepted(self, count, timeout=90):
        return wait_until(lambda: list(self.accepted) if len(self.accepted) >= count else None,
                          timeout, f"fewer than {count} listens accepted: {self.accepted}",
                          interval=0.2)


class Keyring:
    """gnome-keyring-daemon's secrets on the world's session bus, its login keyring unlocked."""

    def __init__(self, w, password="test"):
        self.proc = w.spawn(["/bin/sh", "-c", f"printf %s {password} | exec gnome-keyring-daemon "
                             "--foreground --unlock --components=secrets"], name="keyring")
        wait_until(lambda: SECRETS in w.bus_names(), 20, "no Secret Service on the bus")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            w.dbus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.session = self._call(SECRET_PATH, "Service", "OpenSession",
                                  ("plain", GLib.Variant("s", "")), "(sv)")[1]

    def _call(self, path, interface, method, args, signature):
        reply = self.bus.call_sync(SECRETS, path, f"org.freedesktop.Secret.{interface}", method,
                                   GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE,
                                   10000, None)
        return reply.unpack()

    def store(self, secret, label="Sonalto: ListenBrainz token", service="listenbrainz"):
        props = {"org.freedesktop.Secret.Item.Label": GLib.Variant("s", label),
                 "org.freedesktop.Secret.Item.Attributes":
                     GLib.Variant("a{ss}", {"service": service, "xdg:schema": SCHEMA})}
        self._call(f"{SECRET_PATH}/aliases/default", "Collection", "CreateItem",
                   (props, (self.session, b"", secret.encode(), "text/plain"), True),
                   "(a{sv}(oayays)b)")

    def items(self, service="listenbrainz"):
        """(label, attributes, secret) of each item with that service attribute."""
        unlocked, locked = self._call(SECRET_PATH, "Service", "SearchItems",
                                      ({"service": service},), "(a{ss})")
        secrets = self._call(SECRET_PATH, "Service", "GetSecrets", (unlocked, self.session),
                             "(aoo)")[0] if unlocked else {}
        out = []
        for path in unlocked:
            props = self.bus.call_sync(SECRETS, path, "org.freedesktop.DBus.Properties", "GetAll",
                                       GLib.Variant("(s)", ("org.freedesktop.Secret.Item",)),
                                       None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
            out.append((props["Label"], props["Attributes"], bytes(secrets[path][2]).decode()))
        return out + [("locked", {}, path) for path in locked]
