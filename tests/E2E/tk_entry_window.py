#!/usr/bin/python3
# A Tk window with one entry: no AT-SPI, and no _NET_WM_PID on its window.
# Usage: tk_entry_window.py TITLE
# Prints "ready" once the entry has focus, and "text:<entry text>" on every change.
import sys
import tkinter

root = tkinter.Tk(className="ZorvanTk")
root.title(sys.argv[1])
text = tkinter.StringVar()
entry = tkinter.Entry(root, textvariable=text, width=40)
entry.pack()


def ready():
    entry.focus_force()
    text.trace_add("write", lambda *_: print("text:" + text.get(), flush=True))
    print("ready", flush=True)


root.after(300, ready)
root.mainloop()
