#!/usr/bin/env python3
"""Runs the driver against insurer-sim over mutual TLS with WS-Security both ways (UsernameToken
digest, the Body signed and encrypted, the answer verified and decrypted) for many claims, samples
the driver's resident memory and open descriptors every few seconds, and prints the curve and the
slope per 10,000 claims after warm-up. Every claim must be answered once, with result 0.

    python3 bench/memory_soak.py [--build build] [--claims 50000] [--batch 500] [--interval 5]

Claims are dropped in batches (each its own office sequence number and extension) so that the
destination directory stays small; each batch is dropped once the last is answered. With a build
made with the address sanitizer (-DTAVRIN_SANITIZE=ON) the driver runs under its leak checker and
the script fails when it reports anything at the stop (use a shorter --claims there).
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den if den else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--claims", type=int, default=50000)
    parser.add_argument("--batch", type=int, default=500)
    parser.add_argument("--interval", type=float, default=5.0, help="seconds between samples")
    parser.add_argument("--warmup", type=int, default=2000, help="claims before the slope is measured")
    args = parser.parse_args()

    bin_dir = os.path.join(args.build, "bin")
    claim = open(os.path.join(SOURCE, "tests", "cdanet", "samples", "v4_01_axxbill-red_1.txt"), "rb").read()
    work = tempfile.mkdtemp(prefix="tavrin-memory-soak-")
    keys = os.path.join(work, "keys")
    subprocess.run(["bash", os.path.join(SOURCE, "tests", "fixtures", "make-wsse-keys.sh"), keys],
                   check=True, stdout=subprocess.DEVNULL)
    k = lambda name: os.path.join(keys, name)
    sim = subprocess.Popen([os.path.join(bin_dir, "insurer-sim"), "--port", "0", "--workers", "2",
                            "--tls-cert", k("insurer-cert.pem"), "--tls-key", k("insurer-key.pem"),
                            "--client-ca", k("ca.pem"), "--wsse-user", "office1", "--wsse-password", "pw",
                            "--wsse-verify", k("ca.pem"), "--wsse-key", k("insurer.pem"), "--wsse-sign",
                            "--wsse-encrypt"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    driver = None
    try:
        port = int(sim.stdout.readline().strip().rsplit(":", 1)[-1].split()[0])
        # The simulator prints a line per request: read them away so that it never blocks.
        subprocess.Popen(["cat"], stdin=sim.stdout, stdout=subprocess.DEVNULL)
        root = os.path.join(work, "root")
        destination = os.path.join(root, "D")
        os.makedirs(destination)
        with open(os.path.join(root, "tavrin.ini"), "w") as f:
            f.write("[Main]\nRootDir=%s\nLogLevel=2\nSleepSeconds=1\nPauseAfterTransaction=0\n"
                    "[Destination D]\nendPoint=https://127.0.0.1:%d/NVB1/PEXAService\nMaxRetries=0\n"
                    "WS-Security=1\nAuthentication=UsernameTokenDigest BinarySecurityToken\n"
                    "Username=office1\nUserPassword=pw\nCertificateFile=%s\nCertificateKeyPassword=client-key-pw\n"
                    "CACertificateFile=%s\nSignMessageBody=1\nEncryptMessageBody=1\nEncryptCertificateFile=%s\n"
                    % (root, port, k("client.pem"), k("ca.pem"), k("insurer-cert.pem")))
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:exitcode=23")
        driver = subprocess.Popen([os.path.join(bin_dir, "tavrin"), "-c", "tavrin.ini"], cwd=root, env=env,
                                  stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "driver.err"), "w"))
        samples = []  # (claims answered, RSS KiB, descriptors)
        answered = 0
        wrong = []
        started = time.time()
        next_sample = started
        for first in range(0, args.claims, args.batch):
            count = min(args.batch, args.claims - first)
            names = []
            for i in range(first, first + count):
                sequence = "%06d" % (i % 1000000)
                extension = "%06d" % i
                body = claim[:12] + sequence.encode() + claim[18:]
                path = os.path.join(destination, "input." + extension)
                with open(path + ".part", "wb") as f:
                    f.write(body)
                os.rename(path + ".part", path)
                names.append((extension, sequence))
            for extension, sequence in names:
                output = os.path.join(destination, "output." + extension)
                while not os.path.exists(output):
                    if driver.poll() is not None:
                        sys.exit("the driver ended early (status %d)" % driver.returncode)
                    if time.time() >= next_sample:
                        samples.append((answered, resident_kib(driver.pid), descriptors(driver.pid)))
                        next_sample += args.interval
                    time.sleep(0.01)
                with open(output, "rb") as f:
                    record = f.read()
                if not record.startswith(("%d,0,%s," % (int(sequence), extension)).encode()):
                    wrong.append((extension, record[:40]))
                for name in ("output.", "_nput."):
                    os.unlink(os.path.join(destination, name + extension))
                answered += 1
        samples.append((answered, resident_kib(driver.pid), descriptors(driver.pid)))
        elapsed = time.time() - started
        driver.send_signal(signal.SIGINT)
        status = driver.wait(timeout=60)
        driver = None

        print("claims answered: %d in %.0f s (%.1f per second); records not 0: %d"
              % (answered, elapsed, answered / elapsed, len(wrong)))
        print("%10s %10s %6s" % ("claims", "RSS KiB", "fds"))
        step = max(1, len(samples) // 25)
        for point in samples[::step] + ([samples[-1]] if (len(samples) - 1) % step else []):
            print("%10d %10d %6d" % point)
        steady = [s for s in samples if s[0] >= args.warmup]
        print("after %d claims: RSS slope %.1f KiB and descriptor slope %.2f per 10,000 claims"
              % (args.warmup, slope([(s[0], s[1]) for s in steady]) * 10000,
                 slope([(s[0], s[2]) for s in steady]) * 10000))
        leaks = open(os.path.join(work, "driver.err")).read()
        if "LeakSanitizer" in leaks:
            print(leaks[:4000])
        print("driver exit status %d" % status)
        if wrong or status != 0 or "LeakSanitizer" in leaks:
            sys.exit(1)
    finally:
        if driver is not None:
            driver.kill()
            driver.wait()
        sim.send_signal(signal.SIGINT)
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()


if __name__ == "__main__":
    main()
