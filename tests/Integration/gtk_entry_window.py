#!/usr/bin/python3
# A GTK window with one text entry for the X11 adapter tests. Prints "ready"
# once shown (after putting argv[1], if given, on the clipboard) and
# "text:<entry text>" on every change of the entry.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Zorvan test entry")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(300, 60)
entry.connect("changed", lambda e: print("text:" + e.get_text(), flush=True))
window.connect("destroy", Gtk.main_quit)


def ready():
    if len(sys.argv) > 1:
        Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
    entry.grab_focus()
    print("ready", flush=True)
    return False


window.show_all()
GLib.timeout_add(200, ready)
Gtk.main()
