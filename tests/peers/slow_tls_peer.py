#!/usr/bin/env python3
"""A TLS server that never finishes its handshake, for tests (python3 standard library only).

    slow_tls_peer.py [--mode drip|silent] [--interval SECONDS] [--port N] [--bind ADDR]

Accepts every connection on loopback and then, with --mode drip (the default), sends the start of
a TLS handshake record (a ServerHello of 16 KiB announced) one byte every --interval seconds
(default 0.05): every read of the client gets something, none completes a record. With --mode
silent it reads what comes and sends nothing. Once listening it prints the port number on a line of
its own on standard output, then "accepted N" for each connection and "closed N SECONDS" when the
client went away, with the seconds it stayed. Ends on SIGTERM or SIGINT.
"""

import argparse
import os
import signal
import socket
import sys
import threading
import time


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def serve(connection, number, mode, interval):
    began = time.monotonic()
    # A handshake record (22), TLS 1.2, 16384 bytes long; its body never comes whole.
    record = bytes([0x16, 0x03, 0x03, 0x40, 0x00]) + bytes([0x02]) + os.urandom(16384)
    try:
        connection.settimeout(interval if mode == "drip" else 1.0)
        at = 0
        while at < len(record):
            try:
                if connection.recv(65536, socket.MSG_DONTWAIT if mode == "drip" else 0) == b"":
                    break  # the client closed
            except (BlockingIOError, socket.timeout):
                pass
            if mode == "drip":
                connection.sendall(record[at:at + 1])
                at += 1
                time.sleep(interval)
    except OSError:
        pass
    finally:
        connection.close()
        say("closed %d %.1f" % (number, time.monotonic() - began))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["drip", "silent"], default="drip")
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.bind, args.port))
    listener.listen(16)
    say(str(listener.getsockname()[1]))
    number = 0
    while True:
        connection, _ = listener.accept()
        number += 1
        say("accepted %d" % number)
        threading.Thread(target=serve, args=(connection, number, args.mode, args.interval), daemon=True).start()


if __name__ == "__main__":
    main()
