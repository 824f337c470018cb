#!/usr/bin/python3
"""Prints, as JSON lines, each title Sonalto's MPRIS player announces and the wall-clock time it
arrived here: what a sound menu listening on the bus would see, and when."""
import json
import sys
import time

from gi.repository import Gio, GLib


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def changed(_conn, _sender, _path, _iface, _signal, params):
        interface, props, _invalidated = params.unpack()
        if interface != "org.mpris.MediaPlayer2.Player" or "Metadata" not in props:
            return
        title = props["Metadata"].get("xesam:title", "")
        print(json.dumps({"t": time.time(), "title": title}), flush=True)

    bus.signal_subscribe("org.mpris.MediaPlayer2.sonalto", "org.freedesktop.DBus.Properties",
                         "PropertiesChanged", "/org/mpris/MediaPlayer2", None,
                         Gio.DBusSignalFlags.NONE, changed)
    print(json.dumps({"ready": True}), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
