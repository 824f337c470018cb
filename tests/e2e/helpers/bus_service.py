"""What the stand-in desktop services share: own a well-known name on the session bus, serve
one object there, and say when they are ready (an empty file beside their log) so the test
waits for them."""
import sys

from gi.repository import Gio, GLib


def serve(name, path, xml, on_call, log_path):
    """Serves the first interface of `xml` at `path` under `name` until killed; exits 3 when the
    name cannot be had. on_call: Gio's method-call handler."""
    def on_bus(connection, _name):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object(path, info, on_call, None, None)

    def on_name(_connection, _name):
        with open(log_path + ".ready", "w"):
            pass

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                     lambda *_: sys.exit(3))
    GLib.MainLoop().run()
