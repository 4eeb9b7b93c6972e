#!/usr/bin/python3
# A GTK 3 window with one text entry, for the accessibility adapter's tests.
# Usage: a11y_entry_window.py TITLE TEXT
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title, text = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
entry = Gtk.Entry()
entry.set_text(text)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()


def place_caret():
    entry.set_position(-1)
    print("ready", flush=True)
    return False


GLib.idle_add(place_caret)
Gtk.main()
