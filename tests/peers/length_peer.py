#!/usr/bin/env python3
"""HTTP peer that takes a request's Content-Length at its word (python3 standard library only).

Reads each request's headers, then exactly Content-Length bytes of body, as a strict server does,
and judges what it got: the body must be one complete, well-formed XML document whose root is a
SOAP Envelope, and no byte may follow it on the connection. Then it answers with the body of
--answer (a SOAP envelope) and closes the connection. Listens on loopback.

    length_peer.py --answer FILE [--port N] [--bind ADDR] [--linger SECONDS]

With --port 0 (the default) the system picks a free port. Once listening the peer prints the port
number on a line of its own, then one line per request:

    request N PATH: complete, L bytes
    request N PATH: refused, L bytes: WHY

WHY says what was wrong: no Content-Length, a chunked body, fewer bytes than announced before the
sender stopped, bytes after the announced length, a body that is not a complete envelope (with the
XML parser's message and the body's last 80 bytes).

--linger is how long to wait for stray bytes after the announced body (0.5 s by default); a sender
that announces more than it sends is found out by the same wait.
"""

import argparse
import select
import socket
import sys
import threading
import xml.etree.ElementTree as ElementTree

ENVELOPES = ("{http://schemas.xmlsoap.org/soap/envelope/}Envelope",
             "{http://www.w3.org/2003/05/soap-envelope}Envelope")


class Connection:
    """A socket read through a buffer of our own, so that no byte hides in a library's buffer."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return False
        data = self.sock.recv(65536)
        if not data:
            return False
        self.buffer += data
        return True

    def head(self, timeout):
        while b"\r\n\r\n" not in self.buffer:
            if not self.fill(timeout):
                return None
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        return head.decode("latin-1")

    def take(self, length, timeout):
        while len(self.buffer) < length:
            if not self.fill(timeout):
                break
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return body


def judge(headers, conn, linger):
    """(verdict text, body length) for one request whose headers have been read."""
    if "chunked" in headers.get("transfer-encoding", "").lower():
        return "a chunked body", 0
    if "content-length" not in headers:
        return "no Content-Length", 0
    try:
        length = int(headers["content-length"])
    except ValueError:
        return "Content-Length %r is not a number" % headers["content-length"], 0
    body = conn.take(length, linger)
    if len(body) < length:
        return "%d bytes announced, %d came" % (length, len(body)), len(body)
    conn.fill(linger)
    if conn.buffer:
        return "%d bytes after the announced %d: %r" % (len(conn.buffer), length, conn.buffer[:80]), length
    try:
        root = ElementTree.fromstring(body)
    except ElementTree.ParseError as error:
        return "not a complete envelope (%s), ends with %r" % (error, body[-80:]), length
    if root.tag not in ENVELOPES:
        return "the document is %s, not a SOAP Envelope" % root.tag, length
    return "", length


def serve(sock, number, answer, linger, lock):
    conn = Connection(sock)
    try:
        head = conn.head(10.0)
        if head is None:
            return
        lines = head.split("\r\n")
        target = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "?"
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        why, length = judge(headers, conn, linger)
        with lock:
            if why:
                print("request %d %s: refused, %d bytes: %s" % (number, target, length, why), flush=True)
            else:
                print("request %d %s: complete, %d bytes" % (number, target, length), flush=True)
        status = "400 Bad Request" if why else "200 OK"
        reply = ("HTTP/1.1 %s\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %d\r\n"
                 "Connection: close\r\n\r\n" % (status, len(answer))).encode("latin-1") + answer
        sock.sendall(reply)
    except OSError:
        pass
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser(description="HTTP peer that reads exactly Content-Length bytes")
    parser.add_argument("--answer", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--linger", type=float, default=0.5)
    args = parser.parse_args()
    with open(args.answer, "rb") as f:
        answer = f.read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.bind, args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    lock = threading.Lock()
    number = 0
    try:
        while True:
            sock, _ = listener.accept()
            number += 1
            threading.Thread(target=serve, args=(sock, number, answer, args.linger, lock), daemon=True).start()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
