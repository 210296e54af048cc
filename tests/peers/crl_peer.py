#!/usr/bin/env python3
"""Revocation-list distribution point for tests (python3 standard library only).

Serves the files of a directory over HTTP on loopback and counts the downloads.

    crl_peer.py --dir DIR [--port N] [--bind ADDR]

With --port 0 (the default) the system picks a free port. Once listening the
peer prints the port number on a line of its own on standard output, then one
line per request: "GET PATH STATUS". A path with no file behind it gets a 404
with an HTML error page, as a web server would send.
"""

import argparse
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        root = os.path.realpath(self.server.root)
        path = unquote(urlsplit(self.path).path)
        target = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if (target == root or not target.startswith(root + os.sep)
                or not os.path.isfile(target)):
            body = b"<html><body><h1>404 Not Found</h1></body></html>"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
        else:
            with open(target, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/pkix-crl")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        print("GET %s %d" % (path, 404 if body.startswith(b"<html>") else 200), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()
    server = ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    server.root = args.dir
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
