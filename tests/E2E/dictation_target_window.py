#!/usr/bin/python3
# The application a dictation types into: a GTK 3 window with one entry.
# Usage: dictation_target_window.py TITLE [TEXT]
# Prints "ready" once the entry has focus with the caret after TEXT, and
# "text:<entry text>" on every later change.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title = sys.argv[1]
text = sys.argv[2] if len(sys.argv) > 2 else ""
window = Gtk.Window(title=title)
window.set_default_size(360, 60)
entry = Gtk.Entry()
entry.set_text(text)
window.add(entry)
window.connect("destroy", Gtk.main_quit)


def ready():
    entry.grab_focus()
    entry.set_position(-1)
    entry.connect("changed", lambda e: print("text:" + e.get_text(), flush=True))
    print("ready", flush=True)
    return False


window.show_all()
GLib.timeout_add(200, ready)
Gtk.main()
