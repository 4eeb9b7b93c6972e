#!/usr/bin/python3
# The application a dictation types into, for latency measurements: a GTK 3
# window with one entry. Usage: timed_target_window.py TITLE
# Prints "ready" once the entry has focus, and "text <t> <entry text>" on every
# later change, t in seconds of the monotonic clock.
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1])
window.set_default_size(360, 60)
entry = Gtk.Entry()
window.add(entry)
window.connect("destroy", Gtk.main_quit)


def changed(e):
    print("text %.6f %s" % (time.monotonic(), e.get_text()), flush=True)


def ready():
    entry.grab_focus()
    entry.connect("changed", changed)
    print("ready", flush=True)
    return False


window.show_all()
GLib.timeout_add(200, ready)
Gtk.main()
