#!/usr/bin/python3
# Another client of GNOME's clipboard, through a remote desktop session of its own.
# Usage: remote_desktop_clipboard.py read
#          prints one line "TYPE BASE64" per type of the current selection, then "done"
#        remote_desktop_clipboard.py own TYPE BASE64 [TYPE BASE64...]
#          owns the selection with these types, prints "owned", serves it until killed
import base64
import os
import select
import signal
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
service = "org.gnome.Mutter.RemoteDesktop"
session = service + ".Session"
path = bus.call_sync(service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession",
                     None, None, 0, -1, None).unpack()[0]
owned = {}
state = {}


def call(method, args=None):
    return bus.call_with_unix_fd_list_sync(service, path, session, method, args, None, 0, 5000, None, None)


def on_signal(_connection, _sender, _path, _interface, name, parameters, *_):
    if name == "SelectionOwnerChanged":
        types = parameters.unpack()[0].get("mime-types", ())
        state["types"] = list(types[0] if types and isinstance(types[0], (list, tuple)) else types)
    elif name == "SelectionTransfer":
        mime, serial = parameters.unpack()
        reply, fds = call("SelectionWrite", GLib.Variant("(u)", (serial,)))
        fd = fds.get(reply.unpack()[0])
        os.set_blocking(fd, True)
        os.write(fd, owned.get(mime, b""))
        os.close(fd)
        call("SelectionWriteDone", GLib.Variant("(ub)", (serial, True)))


bus.signal_subscribe(service, session, None, path, None, 0, on_signal)
call("EnableClipboard", GLib.Variant("(a{sv})", ({},)))
context = GLib.MainContext.default()
deadline = time.time() + 2
while "types" not in state and time.time() < deadline:
    context.iteration(False)
    time.sleep(0.01)

if sys.argv[1] == "read":
    for mime in state.get("types", []):
        reply, fds = call("SelectionRead", GLib.Variant("(s)", (mime,)))
        fd = fds.get(reply.unpack()[0])
        data = b""
        while select.select([fd], [], [], 2)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            data += chunk
        os.close(fd)
        print(mime, base64.b64encode(data).decode(), flush=True)
    print("done", flush=True)
else:
    for mime, data in zip(sys.argv[2::2], sys.argv[3::2]):
        owned[mime] = base64.b64decode(data)
    call("SetSelection", GLib.Variant("(a{sv})", ({"mime-types": GLib.Variant("as", list(owned))},)))
    print("owned", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
