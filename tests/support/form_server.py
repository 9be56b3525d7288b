#!/usr/bin/python3
"""Test server for form POSTs: plain HTTP or TLS on 127.0.0.1, an ephemeral port.

It writes its port to --port-file once it listens, answers each request with the
next status of --statuses (the last one repeats), and logs every request as one
JSON line to --log: method, path, headers, the raw body, and its own decoding of
the body, independent of the client code:
  report  the body percent-decoded once (parse_qsl gives exactly one key)
  pairs   the report split at '&' (first piece empty) and cut at the first '='
  values  each value decoded again with '+' as a blank
  checks  what a well-formed body must satisfy (allowed bytes, lower-case hex, ...)

--hold N holds the answer to the N-th request (1-based) until a line "release"
arrives on stdin; while one is held, "inflight" in the log of a later request
tells whether it overlapped. It stops on "quit" or when stdin closes.
"""
import argparse
import json
import re
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--port-file", required=True)
ap.add_argument("--log", required=True)
ap.add_argument("--statuses", default="200")
ap.add_argument("--cert")
ap.add_argument("--key")
ap.add_argument("--hold", type=int, default=0)
args = ap.parse_args()

statuses = [int(s) for s in args.statuses.split(",")]
lock = threading.Lock()
count = 0
inflight = 0
release = threading.Event()
log = open(args.log, "a", buffering=1)

ALLOWED = re.compile(r"^[A-Za-z0-9()*._~%-]*$")


def decode(body):
    out = {"checks": {}}
    checks = out["checks"]
    checks["allowed_bytes"] = bool(ALLOWED.match(body))
    checks["lower_hex"] = re.search(r"%[0-9a-fA-F]{2}", body) is None or all(
        m == m.lower() for m in re.findall(r"%[0-9a-fA-F]{2}", body))
    qs = urllib.parse.parse_qsl(body, keep_blank_values=True)
    checks["one_key"] = len(qs) == 1 and qs[0][1] == ""
    report = urllib.parse.unquote(body)
    out["report"] = report
    pieces = report.split("&")
    checks["starts_empty"] = pieces[0] == ""
    pairs = []
    for p in pieces[1:]:
        k, _, v = p.partition("=")
        pairs.append([k, v])
    out["pairs"] = pairs
    out["values"] = {k: urllib.parse.unquote_plus(v) for k, v in pairs}
    for name, members in (("extra_6", 5), ("extra_7", 7)):
        if name in out["values"]:
            try:
                obj = json.loads(out["values"][name])
                checks[name] = isinstance(obj, dict) and len(obj) == members
                out[name + "_keys"] = list(obj.keys())
            except ValueError:
                checks[name] = False
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        global count, inflight
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with lock:
            count += 1
            n = count
            overlapped = inflight > 0
            inflight += 1
            status = statuses[min(n - 1, len(statuses) - 1)]
        entry = {"n": n, "method": self.command, "path": self.path,
                 "headers": dict(self.headers.items()), "body": body,
                 "overlapped": overlapped, "status": status}
        entry.update(decode(body))
        log.write(json.dumps(entry) + "\n")
        if n == args.hold:
            release.wait(60)
        payload = b"ok"
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload)
        except OSError:
            pass  # the client gave up (time-out, release)
        finally:
            with lock:
                inflight -= 1


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if args.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(args.port_file + ".tmp", args.port_file)

threading.Thread(target=server.serve_forever, daemon=True).start()
for line in sys.stdin:
    cmd = line.strip()
    if cmd == "release":
        release.set()
    elif cmd == "quit":
        break
release.set()
server.shutdown()
