#!/usr/bin/env python3
"""An HTTPS peer on 127.0.0.1 that misbehaves on purpose, one request at a
time, for the tests of the HTTPS connection and its users.

Every request read is appended to --record as one JSON line: the connection's
number (1, 2, ... in the order accepted), the request's number (in the order
read, over all connections), method, path and body length. The n-th request
read gets the n-th action of --script (a JSON list), "answer" once the list is
used up:

  "answer"            200, a short body, the connection kept open
  "close"             the request is read, then the connection closed with no answer
  {"trickle": N}      200 announcing N bytes, sent one byte every --interval seconds
  {"endless": true}   200 chunked, 64 KiB chunks without end
  {"size": N}         200 with a body of N bytes and its Content-Length
  {"status": S, "headers": {...}}  that status, an empty body, those headers

After a trickled or endless answer it appends {"sent": BYTES} for that
request, once the client has gone. Prints {"port": N} when ready; stops when
standard input closes.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

lock = threading.Lock()
counters = {"connection": 0, "request": 0}


def record(path, entry):
    with lock:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def read_request(conn, pending):
    """Returns (method, path, body, rest) or None when the client closed."""
    data = pending
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    method, path = lines[0].split(b" ")[:2]
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        piece = conn.recv(65536)
        if not piece:
            return None
        rest += piece
    return method.decode(), path.decode(), rest[:length], rest[length:]


def serve(conn, number, args, script):
    pending = b""
    try:
        while True:
            request = read_request(conn, pending)
            if request is None:
                return
            method, path, body, pending = request
            with lock:
                counters["request"] += 1
                index = counters["request"]
            record(args.record, {"connection": number, "request": index, "method": method, "path": path,
                                 "body_length": len(body)})
            action = script[index - 1] if index <= len(script) else "answer"
            if action == "close":
                return
            if action == "answer":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok")
                continue
            if "status" in action:
                head = "HTTP/1.1 %d Status\r\nContent-Length: 0\r\n" % action["status"]
                for name, value in action.get("headers", {}).items():
                    head += "%s: %s\r\n" % (name, value)
                conn.sendall((head + "\r\n").encode())
                continue
            if "size" in action:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                             % action["size"])
                conn.sendall(b"x" * action["size"])
                continue
            sent = 0
            try:
                if "trickle" in action:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                                 % action["trickle"])
                    for _ in range(action["trickle"]):
                        time.sleep(args.interval)
                        conn.sendall(b"x")
                        sent += 1
                else:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n")
                    piece = b" " * 65536
                    chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
                    while True:
                        conn.sendall(chunk)
                        sent += len(piece)
            except OSError:
                pass
            record(args.record, {"request": index, "sent": sent})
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
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--script", default="[]")
    parser.add_argument("--interval", type=float, default=1.0)
    args = parser.parse_args()
    script = json.loads(args.script)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(json.dumps({"port": listener.getsockname()[1]}), flush=True)

    def stop_on_eof():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_on_eof, daemon=True).start()
    while True:
        conn, _ = listener.accept()
        try:
            tls = context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            continue
        with lock:
            counters["connection"] += 1
            number = counters["connection"]
        threading.Thread(target=serve, args=(tls, number, args, script), daemon=True).start()


if __name__ == "__main__":
    main()
