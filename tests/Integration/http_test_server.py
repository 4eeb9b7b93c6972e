#!/usr/bin/python3
"""A one-purpose HTTP(S) server for the transport tests.

Answers each request with the next reply of a JSON list, records the raw
bytes of every request it received, and prints "PORT <n>" once it listens on
127.0.0.1. Each connection serves one request, or as many as the client
sends with --keep-alive. A HEAD request is answered with no content and no
reply of the list; it is recorded under DIR/head/. With --timestamps, prints
"REQUEST <i> <t>" once request i has arrived whole and "REPLIED <i> <t>" once
its reply is sent, t in seconds of the monotonic clock. Every accepted connection
leaves an empty file in DIR/connections/.

  http_test_server.py --replies '[{"status": 200, "body": "...",
                                   "contentType": "application/json",
                                   "delay": 0.0, "headers": {},
                                   "streamBytes": 0}]'
                      --record-dir DIR [--cert CERT --key KEY] [--keep-alive]
                      [--replies-file FILE in place of --replies]
                      [--timestamps]

"streamBytes" sends that many bytes of "a" as a chunked body in place of
"body".
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

REASONS = {200: "OK", 299: "Whatever", 302: "Found", 401: "Unauthorized", 404: "Not Found",
           500: "Internal Server Error", 503: "Service Unavailable"}


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


class Replies:
    def __init__(self, replies, record_dir, timestamps):
        self.replies = replies
        self.record_dir = record_dir
        self.timestamps = timestamps
        self.lock = threading.Lock()
        self.next = 0
        self.heads = 0
        self.connections = 0

    def take(self):
        with self.lock:
            index = self.next
            self.next += 1
        reply = self.replies[index] if index < len(self.replies) else {"status": 500, "body": "no reply scripted"}
        return index, reply

    def note(self, what, index):
        if self.timestamps:
            print("%s %d %.6f" % (what, index, time.monotonic()), flush=True)


def send_reply(conn, reply, keep_alive):
    status = reply.get("status", 200)
    extra = "".join("%s: %s\r\n" % (name, value) for name, value in reply.get("headers", {}).items())
    connection = "keep-alive" if keep_alive else "close"
    content_type = reply.get("contentType", "application/json")
    stream = reply.get("streamBytes", 0)
    if stream:
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nTransfer-Encoding: chunked\r\n%sConnection: %s\r\n\r\n" % (
            status, REASONS.get(status, "Status"), content_type, extra, connection)
        conn.sendall(head.encode("ascii"))
        chunk = b"a" * 65536
        sent = 0
        while sent < stream:
            part = chunk[:min(len(chunk), stream - sent)]
            conn.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
            sent += len(part)
        conn.sendall(b"0\r\n\r\n")
        return
    body = reply.get("body", "").encode("utf-8")
    head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%sConnection: %s\r\n\r\n" % (
        status, REASONS.get(status, "Status"), content_type, len(body), extra, connection)
    conn.sendall(head.encode("ascii") + body)


def serve(conn, replies, keep_alive):
    try:
        while True:
            raw = read_request(conn)
            if not raw:
                return  # the client closed, or gave up after refusing the certificate
            if raw.startswith(b"HEAD "):
                with replies.lock:
                    head_index = replies.heads
                    replies.heads += 1
                head_dir = os.path.join(replies.record_dir, "head")
                os.makedirs(head_dir, exist_ok=True)
                with open(os.path.join(head_dir, "head-%d.bin" % head_index), "wb") as f:
                    f.write(raw)
                conn.sendall(b"HTTP/1.1 204 No Content\r\nConnection: %s\r\n\r\n" %
                             (b"keep-alive" if keep_alive else b"close"))
            else:
                index, reply = replies.take()
                replies.note("REQUEST", index)
                with open(os.path.join(replies.record_dir, "request-%d.bin" % index), "wb") as f:
                    f.write(raw)
                time.sleep(reply.get("delay", 0))
                send_reply(conn, reply, keep_alive)
                replies.note("REPLIED", index)
            if not keep_alive:
                return
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--replies")
    parser.add_argument("--replies-file")
    parser.add_argument("--record-dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--keep-alive", action="store_true")
    parser.add_argument("--timestamps", action="store_true")
    args = parser.parse_args()
    if args.replies_file:
        with open(args.replies_file, encoding="utf-8") as f:
            scripted = json.load(f)
    else:
        scripted = json.loads(args.replies)
    replies = Replies(scripted, args.record_dir, args.timestamps)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=accept, args=(conn, context, replies, args.keep_alive), daemon=True).start()


def accept(conn, context, replies, keep_alive):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    with replies.lock:
        replies.connections += 1
        number = replies.connections
    connection_dir = os.path.join(replies.record_dir, "connections")
    os.makedirs(connection_dir, exist_ok=True)
    open(os.path.join(connection_dir, "connection-%d" % number), "wb").close()
    if context is not None:
        try:
            conn = context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            return
    serve(conn, replies, keep_alive)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
