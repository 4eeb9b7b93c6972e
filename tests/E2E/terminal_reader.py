#!/usr/bin/python3
# Runs inside a terminal emulator: puts the terminal in raw mode and appends
# every byte it receives to OUTPUT, so a paste arrives exactly as typed.
# Usage: terminal_reader.py OUTPUT (created, empty, once the terminal is raw)
import os
import sys
import tty

tty.setraw(sys.stdin.fileno())
with open(sys.argv[1], "wb", buffering=0) as output:
    while True:
        data = os.read(sys.stdin.fileno(), 1024)
        if not data:
            break
        output.write(data)
