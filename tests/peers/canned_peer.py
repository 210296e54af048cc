#!/usr/bin/env python3
"""Canned-response HTTP peer for tests (python3 standard library only).

Answers each POST with the next answer of a JSON script and records every
request it received, byte for byte. Listens on loopback.

    canned_peer.py --script SCRIPT.json [--record-dir DIR] [--port N] [--bind ADDR]

With --port 0 (the default) the system picks a free port. Once listening the
peer prints the port number on a line of its own on standard output.

The script is a JSON object {"answers": [ANSWER, ...]}; request n (from 1) gets
answer n, and requests beyond the list get the last answer. An ANSWER is an
object with these optional members:

    status        HTTP status number (200)
    reason        reason phrase (the standard one for the status)
    headers       object of header names and values; Content-Type defaults to
                  "text/xml; charset=utf-8", Content-Length is computed unless
                  "content_length" is false
    body          text, sent UTF-8 encoded
    body_b64      body bytes in base64 (instead of body)
    body_repeat   send the body this many times over (1)
    pad, pad_repeat
                  the text "@PAD@" in body is replaced by pad repeated
                  pad_repeat times (to build huge or deep documents)
    delay         seconds to wait after reading the request, before answering
    drip          send the whole answer (headers included) one byte at a time,
                  this many seconds apart
    drop          "before_answer": close without sending a byte;
                  "mid_body": send the headers and half of the body, then close
    raw           send these bytes (text, UTF-8 encoded) as the whole answer

Each request is written to DIR/request-N.http (request line, headers as
received, empty line, body).
"""

import argparse
import base64
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from http import HTTPStatus


class CannedPeer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, script, record_dir):
        super().__init__(address, Handler)
        self.answers = script.get("answers") or [{}]
        self.record_dir = record_dir
        self.count = 0
        self.lock = threading.Lock()

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests

    def next_request(self):
        with self.lock:
            self.count += 1
            n = self.count
        return n, self.answers[min(n, len(self.answers)) - 1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep standard error quiet
        pass

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def record(self, n, body):
        if not self.server.record_dir:
            return
        head = self.requestline + "\r\n" + "".join(
            "%s: %s\r\n" % (k, v) for k, v in self.headers.items())
        path = os.path.join(self.server.record_dir, "request-%d.http" % n)
        with open(path + ".part", "wb") as f:
            f.write(head.encode("latin-1") + b"\r\n" + body)
        os.replace(path + ".part", path)

    def do_POST(self):
        body = self.read_body()
        n, answer = self.server.next_request()
        self.record(n, body)
        self.close_connection = True
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        if answer.get("drop") == "before_answer":
            self.drop()
            return
        if "raw" in answer:
            self.wfile.write(answer["raw"].encode("utf-8"))
            self.wfile.flush()
            return
        if "body_b64" in answer:
            payload = base64.b64decode(answer["body_b64"])
        else:
            text = answer.get("body", "")
            if "pad" in answer:
                text = text.replace("@PAD@", answer["pad"] * int(answer.get("pad_repeat", 1)))
            payload = text.encode("utf-8")
        payload = payload * int(answer.get("body_repeat", 1))
        status = int(answer.get("status", 200))
        reason = answer.get("reason")
        if reason is None:
            try:
                reason = HTTPStatus(status).phrase
            except ValueError:
                reason = "Status"
        headers = {"Content-Type": "text/xml; charset=utf-8"}
        headers.update(answer.get("headers", {}))
        if answer.get("content_length", True):
            headers["Content-Length"] = str(len(payload))
        headers["Connection"] = "close"
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        head += "".join("%s: %s\r\n" % (k, v) for k, v in headers.items()) + "\r\n"
        if answer.get("drip"):
            self.drip(head.encode("latin-1") + payload, float(answer["drip"]))
            return
        self.wfile.write(head.encode("latin-1"))
        if answer.get("drop") == "mid_body":
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            self.drop()
            return
        self.wfile.write(payload)
        self.wfile.flush()

    def drip(self, data, interval):
        try:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(interval)
        except OSError:
            pass  # the client gave up

    def drop(self):
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()


def main():
    parser = argparse.ArgumentParser(description="Canned-response HTTP peer for tests")
    parser.add_argument("--script", required=True)
    parser.add_argument("--record-dir")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    server = CannedPeer((args.bind, args.port), script, args.record_dir)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
