#!/usr/bin/python3
"""A minimal WebKitGTK browser for checking the test world itself (no Sonalto involved).

Usage: minibrowser.py [--undecorated] URL [TITLE]
Shows URL in a 1024x700 GtkWindow titled TITLE (default "Minibrowser"), without window
decorations when asked; logs load events and TLS or load failures to stderr, one line each.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402


def main():
    args = sys.argv[1:]
    undecorated = "--undecorated" in args
    args = [a for a in args if a != "--undecorated"]
    url = args[0]
    title = args[1] if len(args) > 1 else "Minibrowser"
    win = Gtk.Window(title=title)
    win.set_default_size(1024, 700)
    if undecorated:
        win.set_decorated(False)
    win.connect("destroy", Gtk.main_quit)
    view = WebKit2.WebView()

    def log(*parts):
        print("[minibrowser]", *parts, file=sys.stderr, flush=True)

    def on_load(_view, event):
        log("load", event.value_nick, view.get_uri())

    def on_failed(_view, _event, failing_uri, error):
        log("load-failed", failing_uri, error.message)
        return False

    def on_tls(_view, failing_uri, _cert, errors):
        log("tls-error", failing_uri, int(errors))
        return False

    view.connect("load-changed", on_load)
    view.connect("load-failed", on_failed)
    view.connect("load-failed-with-tls-errors", on_tls)
    win.add(view)
    win.show_all()
    view.load_uri(url)
    Gtk.main()


if __name__ == "__main__":
    main()
