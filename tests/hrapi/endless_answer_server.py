#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 whose every answer is a 200 with a body sent in
chunks and no Content-Length, up to --total bytes: a back-end that sends more
than a client should hold. After each answer it appends the bytes it managed
to send as one line to --record, so a test can tell whether the client hung up
early. Prints {"port": N} when ready; stops when standard input closes."""
import argparse
import json
import os
import socket
import ssl
import sys
import threading


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece:
            return
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        piece = conn.recv(4096)
        if not piece:
            return
        body += piece


def answer(conn, total, record):
    sent = 0
    try:
        read_request(conn)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
        piece = b" " * 65536
        chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
        while sent < total:
            conn.sendall(chunk)
            sent += len(piece)
        conn.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    finally:
        with open(record, "a", encoding="utf-8") as f:
            f.write("%d\n" % sent)
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--total", type=int, required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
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
        threading.Thread(target=answer, args=(tls, args.total, args.record), daemon=True).start()


if __name__ == "__main__":
    main()
