#!/usr/bin/env python3
"""Seeds of the insurer-answer fuzz target (python3 standard library only).

    make_answer_seeds.py OUT_DIR SAMPLES_DIR [INSURER_SIM KEYS_DIR]

Each seed is one mode byte (0 plain, 1 WS-Security) followed by a whole HTTP answer: the CDAnet
samples in a SOAP 1.1 and a SOAP 1.2 envelope, with a length or chunked, in UTF-8 or declared
Windows-1252, faults of each class, and, given the simulator and the keys of make-wsse-keys.sh,
answers the simulator signed (and encrypted) for a request with the fuzz target's MessageID, so
that the target's verification accepts them as they are.
"""

import os
import subprocess
import sys
import tempfile
import time
import urllib.request

MESSAGE_ID = "00000000-0000-4000-8000-0000000000f0"
ENV11 = "http://schemas.xmlsoap.org/soap/envelope/"
ENV12 = "http://www.w3.org/2003/05/soap-envelope"


def http(body, status="200 OK", chunked=False, content_type="text/xml; charset=utf-8"):
    head = f"HTTP/1.1 {status}\r\nContent-Type: {content_type}\r\n"
    if chunked:
        middle = len(body) // 2
        parts = [body[:middle], body[middle:]]
        payload = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in parts if p) + b"0\r\n\r\n"
        return (head + "Transfer-Encoding: chunked\r\n\r\n").encode() + payload
    return (head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def envelope(value, ns=ENV11, declaration='<?xml version="1.0" encoding="UTF-8"?>'):
    header = (f'<S:Header><wsa5:RelatesTo xmlns:wsa5="http://www.w3.org/2005/08/addressing">{MESSAGE_ID}'
              "</wsa5:RelatesTo></S:Header>")
    return (f'{declaration}<S:Envelope xmlns:S="{ns}">{header}<S:Body><k:response xmlns:k="urn:pexa:v1">'
            f"<k:Format>CDANET4</k:Format><k:Value>{value}</k:Value></k:response></S:Body></S:Envelope>")


def fault(code, text, ns=ENV11):
    if ns == ENV11:
        inner = f"<faultcode>S:{code}</faultcode><faultstring>{text}</faultstring>"
    else:
        inner = f"<S:Code><S:Value>S:{code}</S:Value></S:Code><S:Reason><S:Text>{text}</S:Text></S:Reason>"
    return f'<S:Envelope xmlns:S="{ns}"><S:Body><S:Fault>{inner}</S:Fault></S:Body></S:Envelope>'


def write(out, name, mode, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([mode]) + data)


def signed_answers(out, sim, keys, sample):
    """Answers of the simulator to a request carrying the target's MessageID, as it sent them."""
    variants = {
        "signed": ["--wsse-key", f"{keys}/insurer.pem", "--wsse-sign"],
        "signed-timestamp": ["--wsse-key", f"{keys}/insurer.pem", "--wsse-sign", "--wsse-timestamp", "300"],
        "hmac": ["--wsse-forge-hmac"],
    }
    request = (f'<?xml version="1.0" encoding="UTF-8"?><S:Envelope xmlns:S="{ENV11}" '
               'xmlns:wsa5="http://www.w3.org/2005/08/addressing" xmlns:k="urn:pexa:v1"><S:Header>'
               f"<wsa5:MessageID>{MESSAGE_ID}</wsa5:MessageID><wsa5:To>http://127.0.0.1/</wsa5:To>"
               "<wsa5:Action>urn:pexa:v1:PEXAService</wsa5:Action></S:Header><S:Body><k:request>"
               f"<k:Format>CDANET4</k:Format><k:Value>{sample}</k:Value></k:request></S:Body></S:Envelope>")
    for name, args in variants.items():
        with tempfile.TemporaryDirectory() as work:
            record = os.path.join(work, "answer.xml")
            proc = subprocess.Popen([sim, "--port", "0", "--record", record] + args,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                port = proc.stdout.readline().strip().rsplit(":", 1)[-1]
                req = urllib.request.Request(f"http://127.0.0.1:{port}/", data=request.encode(),
                                             headers={"Content-Type": "text/xml; charset=utf-8"})
                try:
                    urllib.request.urlopen(req, timeout=10).read()
                except Exception:  # a fault answer is recorded too
                    pass
                for _ in range(50):
                    if os.path.exists(record):
                        break
                    time.sleep(0.1)
                with open(record, "rb") as f:
                    write(out, f"sim-{name}", 1, http(f.read()))
            finally:
                proc.terminate()
                proc.wait()


def main():
    out, samples = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    names = sorted(n for n in os.listdir(samples) if n.startswith("v"))
    for name in names:
        with open(os.path.join(samples, name), "rb") as f:
            value = f.read().decode("cp1252").strip().replace("&", "&amp;").replace("<", "&lt;")
        base = name[:-4]
        write(out, base + "-11", 0, http(envelope(value).encode("utf-8")))
        write(out, base + "-12-chunked", 0, http(envelope(value, ENV12).encode("utf-8"), chunked=True))
        write(out, base + "-1252", 1, http(envelope(value, declaration='<?xml version="1.0" encoding="windows-1252"?>')
                                           .encode("cp1252", "replace")))
    write(out, "fault-server", 0, http(fault("Server", "busy").encode(), "500 Internal Server Error"))
    write(out, "fault-client-12", 0, http(fault("Sender", "bad", ENV12).encode(), "500 Internal Server Error",
                                          content_type="application/soap+xml; charset=utf-8"))
    write(out, "http-503", 0, b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
    if len(sys.argv) == 5:
        with open(os.path.join(samples, names[-1]), "rb") as f:
            sample = f.read().decode("cp1252").strip()
        signed_answers(out, sys.argv[3], sys.argv[4], sample)


if __name__ == "__main__":
    main()
