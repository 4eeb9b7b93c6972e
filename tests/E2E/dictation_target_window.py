#!/usr/bin/python3
# The application a dictation types into: a GTK 3 window, native on Wayland
# when GDK_BACKEND says so.
# Usage: dictation_target_window.py entry|pastearea TITLE [TEXT]
# Prints "ready" once shown with the focus inside (in an entry, the caret after
# TEXT), "active" / "inactive" as the window becomes active with keyboard focus
# and loses it, "text:<entry text>" on every later change of the entry, and
# "pasted:<text>" for each Control+V in the paste area (which has no accessible
# text, so only a paste can reach it).
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

kind, title = sys.argv[1], sys.argv[2]
text = sys.argv[3] if len(sys.argv) > 3 else ""
window = Gtk.Window(title=title)
window.set_default_size(360, 80)
window.connect("destroy", Gtk.main_quit)
focus = {"active": False}


def on_focus_change(w, _):
    # Active and with keyboard focus: keys sent from now on reach the window.
    active = w.is_active() and w.has_toplevel_focus()
    if active != focus["active"]:
        focus["active"] = active
        print("active" if active else "inactive", flush=True)


window.connect("notify::is-active", on_focus_change)
window.connect("notify::has-toplevel-focus", on_focus_change)

if kind == "entry":
    widget = Gtk.Entry()
    widget.set_text(text)
else:
    widget = Gtk.DrawingArea()
    widget.set_can_focus(True)
    widget.add_events(Gdk.EventMask.KEY_PRESS_MASK)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def on_key(_, event):
        if event.keyval in (Gdk.KEY_v, Gdk.KEY_V) and event.state & Gdk.ModifierType.CONTROL_MASK:
            clipboard.request_text(lambda _, t: print("pasted:" + (t or ""), flush=True))
            return True
        return False

    widget.connect("key-press-event", on_key)
window.add(widget)


def ready():
    widget.grab_focus()
    if kind == "entry":
        widget.set_position(-1)
        widget.connect("changed", lambda e: print("text:" + e.get_text(), flush=True))
    print("ready", flush=True)
    return False


window.show_all()
GLib.timeout_add(200, ready)
Gtk.main()
