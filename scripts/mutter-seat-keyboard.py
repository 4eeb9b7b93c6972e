#!/usr/bin/python3
# Gives a headless mutter's seat a keyboard, which it has only once a remote
# desktop session pressed a key, and keeps that session open until killed.
# Escape then closes the overview GNOME Shell opens at start, which would keep
# every window from getting keyboard focus.
import signal
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
service = "org.gnome.Mutter.RemoteDesktop"
path = bus.call_sync(service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession",
                     None, None, 0, -1, None).unpack()[0]
session = service + ".Session"
bus.call_sync(service, path, session, "Start", None, None, 0, -1, None)
for key in (42, 1):  # Shift, Escape
    for pressed in (True, False):
        bus.call_sync(service, path, session, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (key, pressed)),
                      None, 0, -1, None)
    time.sleep(0.2)
print("keyboard", flush=True)
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
