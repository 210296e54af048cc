#!/usr/bin/env python3
"""Kills the driver at random moments while it works through a batch of claims, and checks that
nothing was lost, published partially, left stuck or sent twice without a crash to explain it.

    python3 bench/crash_soak.py [--build build] [--claims 300] [--kills 25] [--seed 1]

Each claim is the sample version 4 claim with its own office sequence number (A02), so that the
requests the canned peer records can be told apart. The driver runs with PauseAfterTransaction=0;
it is killed with SIGKILL after a random delay, then started again, --kills times, and then left
to finish. Prints the figures and exits non-zero when an invariant does not hold.
"""

import argparse
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--claims", type=int, default=300)
    parser.add_argument("--kills", type=int, default=25)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--delay", type=float, default=0.02, help="the peer's answer delay, seconds")
    args = parser.parse_args()
    random.seed(args.seed)

    tavrin = os.path.join(args.build, "bin", "tavrin")
    claim = open(os.path.join(SOURCE, "tests", "cdanet", "samples", "v4_01_axxbill-red_1.txt"), "rb").read()
    work = tempfile.mkdtemp(prefix="tavrin-soak-")
    peer_dir = os.path.join(work, "peer")
    os.mkdir(peer_dir)
    answer = ('<?xml version="1.0" encoding="UTF-8"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/">'
              '<S:Body><k:response xmlns:k="urn:pexa:v1"><k:Format>CDANET4</k:Format><k:Value>RESP</k:Value>'
              '</k:response></S:Body></S:Envelope>')
    with open(os.path.join(peer_dir, "script.json"), "w") as f:
        json.dump({"answers": [{"body": answer, "delay": args.delay}]}, f)
    peer = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests", "peers", "canned_peer.py"),
                             "--script", os.path.join(peer_dir, "script.json"), "--record-dir", peer_dir],
                            stdout=subprocess.PIPE, text=True)
    port = int(peer.stdout.readline())
    try:
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "D1"))
        with open(os.path.join(root, "tavrin.ini"), "w") as f:
            f.write("[Main]\nRootDir=%s\nLogLevel=4\nSleepSeconds=1\nPauseAfterTransaction=0\n"
                    "[Destination D1]\nendPoint=http://127.0.0.1:%d/x\n" % (root, port))
        for i in range(1, args.claims + 1):
            body = claim[:12] + b"%06d" % i + claim[18:]
            with open(os.path.join(root, "D1", "input.%03d" % i), "wb") as f:
                f.write(body)
        time.sleep(1.1)  # older than the settle time

        def start():
            return subprocess.Popen([tavrin, "-c", "tavrin.ini"], cwd=root,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        kills = 0
        started = time.monotonic()
        while kills < args.kills:
            driver = start()
            time.sleep(random.uniform(0.05, 0.6))
            driver.send_signal(signal.SIGKILL)
            driver.wait()
            kills += 1
        driver = start()
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            names = os.listdir(os.path.join(root, "D1"))
            if not any(n.startswith("input.") or n.startswith("_utput.") for n in names):
                break
            time.sleep(0.2)
        time.sleep(1.5)  # one more cycle settles whatever the last kill left
        driver.send_signal(signal.SIGINT)
        driver.wait()
        elapsed = time.monotonic() - started

        sent = {}
        for path in glob.glob(os.path.join(peer_dir, "request-*.http")):
            text = open(path, "rb").read()
            m = re.search(rb"<k\w*:Value>(.{12})(\d{6})", text)
            if m:
                sent[int(m.group(2))] = sent.get(int(m.group(2)), 0) + 1
        lost = partial = stuck = duplicates = unknown = answered = 0
        names = set(os.listdir(os.path.join(root, "D1")))
        for i in range(1, args.claims + 1):
            ext = "%03d" % i
            if "input." + ext in names or "_utput." + ext in names:
                stuck += 1
                continue
            if "output." + ext not in names:
                lost += 1
                continue
            record = open(os.path.join(root, "D1", "output." + ext), "rb").read()
            m = re.match(rb"^(\d+),(-?\d+),%s,(.*)$" % ext.encode(), record, re.S)
            if not m or b"\0" in record:
                partial += 1
                continue
            code = int(m.group(2))
            if code == 0 and m.group(3) == b"RESP" and int(m.group(1)) == i:
                answered += 1
            elif code == 1042 and m.group(3) == b"":
                unknown += 1  # a kill inside this claim's exchange
            else:
                partial += 1
            if sent.get(i, 0) > 1:
                duplicates += 1
        log = open(os.path.join(root, "tavrin.log"), "rb").read().decode("latin-1")
        explained = log.count("The outcome of request ")
        print("claims %d, kills %d, %.1f s" % (args.claims, kills, elapsed))
        print("answered %d, unknown outcome (killed inside the exchange) %d" % (answered, unknown))
        print("lost %d, partial %d, stuck %d, sent twice %d (unknown-outcome lines in the log: %d)"
              % (lost, partial, stuck, duplicates, explained))
        print("requests received by the peer: %d for %d claims" % (sum(sent.values()), len(sent)))
        ok = lost == 0 and partial == 0 and stuck == 0 and duplicates == 0 and answered + unknown == args.claims
        return 0 if ok else 1
    finally:
        peer.terminate()
        peer.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
