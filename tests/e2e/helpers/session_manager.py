#!/usr/bin/python3
"""A stand-in GNOME session manager that only takes inhibitions: it writes down every Inhibit
and Uninhibit it is asked for, one JSON object a line, in the file named by its first
argument, and answers IsInhibited from what it holds."""
import json
import sys

from bus_service import serve
from gi.repository import GLib

NAME = "org.gnome.SessionManager"
XML = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/><arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/><arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" name="inhibit_cookie" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/><arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
</node>"""

log_path = sys.argv[1]
held = {}
counter = [100]


def record(entry):
    with open(log_path, "a") as log:
        log.write(json.dumps(entry) + "\n")


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "Inhibit":
        app_id, xid, reason, flags = params.unpack()
        counter[0] += 1
        held[counter[0]] = flags
        record({"call": "Inhibit", "app": app_id, "reason": reason, "flags": flags,
                "cookie": counter[0], "sender": sender})
        invocation.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "Uninhibit":
        (cookie,) = params.unpack()
        known = held.pop(cookie, None) is not None
        record({"call": "Uninhibit", "cookie": cookie, "known": known, "sender": sender})
        invocation.return_value(None)
    elif method == "IsInhibited":
        (flags,) = params.unpack()
        invocation.return_value(
            GLib.Variant("(b)", (any(f & flags for f in held.values()),)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


serve(NAME, "/org/gnome/SessionManager", XML, on_call, log_path)
