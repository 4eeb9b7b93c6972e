#!/usr/bin/python3
"""A one-purpose HTTP(S) server for the transport tests.

Answers each connection with the next reply of a JSON list, records the raw
bytes of every request it received, and prints "PORT <n>" once it listens on
127.0.0.1.

  http_test_server.py --replies '[{"status": 200, "body": "...",
                                   "contentType": "application/json",
                                   "delay": 0.0, "headers": {}}]'
                      --record-dir DIR [--cert CERT --key KEY]
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

REASONS = {200: "OK", 299: "Whatever", 401: "Unauthorized", 404: "Not Found", 500: "Internal Server Error"}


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


def serve(conn, index, reply, record_dir):
    try:
        raw = read_request(conn)
        if not raw:
            return  # the client gave up, e.g. after refusing the certificate
        with open(os.path.join(record_dir, "request-%d.bin" % index), "wb") as f:
            f.write(raw)
        time.sleep(reply.get("delay", 0))
        body = reply.get("body", "").encode("utf-8")
        status = reply.get("status", 200)
        extra = "".join("%s: %s\r\n" % (name, value) for name, value in reply.get("headers", {}).items())
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n" % (
            status, REASONS.get(status, "Status"), reply.get("contentType", "application/json"), len(body), extra)
        conn.sendall(head.encode("ascii") + body)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--replies", required=True)
    parser.add_argument("--record-dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    replies = json.loads(args.replies)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    index = 0
    while True:
        conn, _ = listener.accept()
        if context is not None:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        reply = replies[index] if index < len(replies) else {"status": 500, "body": "no reply scripted"}
        threading.Thread(target=serve, args=(conn, index, reply, args.record_dir), daemon=True).start()
        index += 1


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
