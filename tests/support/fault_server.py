#!/usr/bin/python3
"""The fault server of the download and updater tests: a Range-aware file server on 127.0.0.1 and
a free port, whose answers a test scripts with faults.

Usage: fault_server.py ROOT [--script SCRIPT] [--log LOG] [--path-modes]

Serves the files of ROOT whole (200) or from the requested byte ("Range: bytes=N-": 206 with
Content-Range, 416 "bytes */size" when N is at or past the end of a non-empty file); a missing
file is 404.

A request takes a step, a comma-separated list of options:
  ok            serve normally (a place holder in a list)
  status=N      answer status N with a short body (404, 403, 500, ...)
  deny          403 with a small HTML page, the connection kept alive
  denyclose     403 whose body has no length and ends when the connection closes
  drop          close the connection without answering
  cut=K         announce the whole body, send its first K bytes (K "half": half of it), then close
  stall=K       announce the whole body, send its first K bytes, then hold the connection (60 s)
  short=D       announce D bytes fewer than the body, send the whole body, then close
  long=D        announce D bytes more than the body, send the whole body, then close
  keep          with short: keep the connection open after the body (the bytes past the
                announced length then lead the next answer on that connection)
  norange       ignore Range: 200 with the whole file
  partial       206 with Content-Range also from byte 0, and 416 for any start at or past the end
  badstart      206 claiming "bytes 0-..." whatever was asked, with the whole file
  gzip          200 with the whole file gzip-encoded, ignoring Range
  junk          200 with the whole file and 300 kB of junk after it, ignoring Range
  redirect      302 to the same file without a fault ("/range/NAME" with --path-modes)
  from=NAME     take the bytes of ROOT/NAME instead (an older copy of a file that changed)
Options combine, e.g. "from=old/a.bin,cut=5000".

The step of a request comes from:
  SCRIPT        a JSON object read again on every request, so a test may write it at any time.
                It maps a file's path (as requested, without the leading '/') to a list of
                steps (the n-th request of that path takes the n-th step; once the list is used
                up the file is served normally) or to a single step (every request takes it);
  --path-modes  the request path's first segment names the step and the rest the file:
                /range/F (partial), /full/F (norange), /drop/F (partial,cut=half), /fail/F (status=500),
                /deny/F, /denyclose/F, /badstart/F, /gzip/F, /junk/F, /redirect/F;
  otherwise     a file whose name contains "stall" stalls after 16 KiB on its first request.

LOG: every request appends "<path without the leading '/'> <Range header or -> <step or ->".

Prints the port on its first line, then serves until killed.
"""
import argparse
import gzip
import http.server
import json
import os
import socketserver
import threading

ap = argparse.ArgumentParser()
ap.add_argument("root")
ap.add_argument("--script")
ap.add_argument("--log")
ap.add_argument("--path-modes", action="store_true")
args = ap.parse_args()

ROOT = args.root
STALL_BYTES = 16384
PATH_MODES = {"range": "partial", "full": "norange", "drop": "partial,cut=half", "fail": "status=500", "deny": "deny",
              "denyclose": "denyclose", "badstart": "badstart", "gzip": "gzip", "junk": "junk", "redirect": "redirect"}
counts = {}
lock = threading.Lock()


def load_script():
    if not args.script or not os.path.isfile(args.script):
        return {}
    try:
        with open(args.script) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def parse_step(text):
    opts = {}
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        key, _, value = part.partition("=")
        opts[key] = value
    return opts


def inside(name):
    path = os.path.realpath(os.path.join(ROOT, name))
    root = os.path.realpath(ROOT)
    return path if path.startswith(root + os.sep) and os.path.isfile(path) else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def step_of(self, path):
        """Answers (file name, step) of a request path."""
        if args.path_modes:
            mode, _, name = path.partition("/")
            return name, PATH_MODES.get(mode, "status=404")
        with lock:
            n = counts.get(path, 0)
            counts[path] = n + 1
        entry = load_script().get(path)
        if isinstance(entry, list):
            return path, entry[n] if n < len(entry) else ""
        if isinstance(entry, str):
            return path, entry
        if "stall" in path and n == 0:
            return path, "stall=%d" % STALL_BYTES
        return path, ""

    def do_GET(self):
        path = self.path.lstrip("/")
        rng = self.headers.get("Range", "")
        name, step = self.step_of(path)
        if args.log:
            with lock, open(args.log, "a") as f:
                f.write("%s %s %s\n" % (path, rng or "-", step or "-"))
        opts = parse_step(step)

        if "drop" in opts:
            self.close_connection = True
            return
        if "status" in opts:
            return self.answer(int(opts["status"]), b"fault", {})
        if "deny" in opts:
            return self.answer(403, b"<html><body>403 Forbidden</body></html>", {"Content-Type": "text/html"})
        if "denyclose" in opts:
            self.send_response(403)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"forbidden " * 5000)
            self.close_connection = True
            return
        if "redirect" in opts:
            return self.answer(302, b"", {"Location": ("/range/" if args.path_modes else "/") + name})
        file = inside(opts.get("from", name))
        if file is None:
            return self.answer(404, b"", {})
        with open(file, "rb") as f:
            data = f.read()
        if "gzip" in opts:
            return self.answer(200, gzip.compress(data), {"Content-Encoding": "gzip"})
        if "junk" in opts:
            return self.answer(200, data + b"\x00junk" * 60000, {})
        if "badstart" in opts:
            return self.answer(206, data, {"Content-Range": "bytes 0-%d/%d" % (len(data) - 1, len(data))})
        start = 0
        if "norange" not in opts and rng.startswith("bytes=") and rng.endswith("-"):
            try:
                start = int(rng[6:-1])
            except ValueError:
                start = 0
        if start >= len(data) and (len(data) > 0 or "partial" in opts):
            return self.answer(416, b"", {"Content-Range": "bytes */%d" % len(data)})
        body = data[start:]
        if start > 0 or "partial" in opts:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        announced = len(body) - int(opts.get("short", 0) or 0) + int(opts.get("long", 0) or 0)
        self.send_header("Content-Length", str(max(0, announced)))
        self.end_headers()
        if "cut" in opts:
            cut = len(body) // 2 if opts["cut"] == "half" else int(opts["cut"])
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True
            return
        if "stall" in opts:
            self.wfile.write(body[: int(opts["stall"])])
            self.wfile.flush()
            # Hold the connection until the client closes it, at most 60 s.
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
            return
        self.wfile.write(body)
        if ("short" in opts and "keep" not in opts) or "long" in opts:
            self.wfile.flush()
            self.close_connection = True

    def answer(self, code, body, headers):
        self.send_response(code)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
