"""What a desktop does with Sonalto: over the session bus, a tray host that shows its
StatusNotifierItem and menu, and clicks on them, and a notification server; and a default
browser that writes down what it is asked to open."""
import os

from gi.repository import Gio, GLib

from world import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PATH = "/StatusNotifierItem"
MENU_PATH = "/MenuBar"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class TrayHost:
    """Runs the panel's watcher in its own process and talks to the items it sees."""

    def __init__(self, w, name="tray-host"):
        self.w = w
        self.log = os.path.join(w.dir, f"{name}-{os.getpid()}-{id(self)}.log")
        open(self.log, "w").close()
        self.proc = w.spawn(["/usr/bin/python3", os.path.join(HERE, "helpers", "tray_host.py"),
                             self.log], name=name)
        wait_until(lambda: "#ready" in self._lines(), 10, "the tray host did not take the bus")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            w.dbus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def _lines(self):
        with open(self.log) as log:
            return [line.strip() for line in log if line.strip()]

    def items(self):
        return [line for line in self._lines() if not line.startswith("#")]

    def wait_for_item(self, timeout=20):
        return wait_until(lambda: (self.items() or [None])[-1], timeout,
                          "no StatusNotifierItem registered with the tray host")

    def stop(self):
        self.proc.kill()

    # Talking to an item, as a panel does.
    def call(self, name, path, interface, method, args=None, signature=None, timeout=5000):
        params = GLib.Variant(signature, args) if signature else None
        reply = self.bus.call_sync(name, path, interface, method, params, None,
                                   Gio.DBusCallFlags.NONE, timeout, None)
        return reply.unpack() if reply is not None else None

    def prop(self, name, prop):
        return self.call(name, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                         (ITEM, prop), "(ss)")[0]

    def activate(self, name):
        self.call(name, ITEM_PATH, ITEM, "Activate", (0, 0), "(ii)")

    def menu(self, name):
        """The menu as (id, properties) pairs in order."""
        revision, (root, props, children) = self.call(name, MENU_PATH, MENU, "GetLayout",
                                                      (0, -1, []), "(iias)")
        return [(child[0], child[1]) for child in children]

    def menu_outline(self, name):
        """The menu as words: "-" for a separator, labels with "*" when ticked and "!" when
        disabled."""
        words = []
        for _, props in self.menu(name):
            if props.get("type") == "separator":
                words.append("-")
                continue
            word = props.get("label", "")
            if props.get("toggle-type") == "checkmark" and props.get("toggle-state") == 1:
                word += "*"
            if props.get("enabled") is False:
                word += "!"
            words.append(word)
        return words

    def click(self, name, label):
        for item_id, props in self.menu(name):
            if props.get("label") == label:
                self.call(name, MENU_PATH, MENU, "Event",
                          (item_id, "clicked", GLib.Variant("s", ""), 0), "(isvu)")
                return
        raise AssertionError(f"no menu entry {label!r} in {self.menu_outline(name)}")


class NotificationServer:
    """Records the notifications programs ask the desktop to show."""

    def __init__(self, w):
        self.log = os.path.join(w.dir, f"notifications-{os.getpid()}-{id(self)}.log")
        open(self.log, "w").close()
        self.proc = w.spawn(["/usr/bin/python3",
                             os.path.join(HERE, "helpers", "notification_server.py"), self.log],
                            name="notifications")
        wait_until(lambda: os.path.exists(self.log + ".ready"), 10,
                   "the notification server did not take the bus")

    def shown(self):
        import json
        with open(self.log) as log:
            return [json.loads(line) for line in log if line.strip()]

    def wait_for(self, count, timeout=30):
        return wait_until(lambda: self.shown() if len(self.shown()) >= count else None, timeout,
                          f"fewer than {count} notifications: {self.shown()}")


def install_recording_browser(w, with_bus=False):
    """Makes the default browser of the current home one that writes down each URL it is asked
    to open, a line each (with_bus: followed by the session bus address it was started with), in
    the returned file."""
    record = os.path.join(w.home.path, "opened.txt")
    script = os.path.join(w.home.path, "record-browser")
    line = '"%s %s\\n" "$1" "$DBUS_SESSION_BUS_ADDRESS"' if with_bus else '"%s\\n" "$@"'
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf {line} >> {record}\n")
    os.chmod(script, 0o755)
    apps = os.path.join(w.home.data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "record-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(w.home.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=record-browser.desktop\n"
                "x-scheme-handler/https=record-browser.desktop\n")
    return record
