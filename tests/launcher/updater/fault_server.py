#!/usr/bin/python3
"""A Range-aware file server for the updater tests, on 127.0.0.1 and a free port.

Usage: fault_server.py ROOT [SCRIPT [LOG]]

Serves the files of ROOT whole (200) or from the requested byte ("Range: bytes=N-": 206 with
Content-Range, 416 "bytes */size" when N is at or past the end of a non-empty file).

SCRIPT (optional) is a JSON object read again on every request, so a test may write it at any
time. It maps a file's path (as requested, without the leading '/') to its faults:
  - a list of steps: the n-th request of that path takes the n-th step; once the list is used up
    the file is served normally;
  - a single step (a string): every request of that path takes it.
A step is a comma-separated list of options:
  ok            serve normally (a place holder in a list)
  status=N      answer status N with a short body (404, 403, 500, ...)
  drop          close the connection without answering
  cut=K         announce the whole body, send its first K bytes, then close
  stall=K       announce the whole body, send its first K bytes, then hold the connection (60 s)
  short=D       announce D bytes fewer than the body, send the whole body, then close
  long=D        announce D bytes more than the body, send the whole body, then close
  keep          with short: keep the connection open after the body (the bytes past the
                announced length then lead the next answer on that connection)
  norange       ignore Range: 200 with the whole file
  from=NAME     take the bytes of ROOT/NAME instead (an older copy of a file that changed)
Options combine, e.g. "from=old/a.bin,cut=5000".

Without a script entry, a file whose name contains "stall" stalls after 16 KiB on its first
request.

LOG (optional): every request appends "<path> <Range header or -> <step or ->" to it.

Prints the port on its first line, then serves until killed.
"""
import http.server
import json
import os
import socketserver
import sys
import threading

ROOT = sys.argv[1]
SCRIPT = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
LOG = sys.argv[3] if len(sys.argv) > 3 else None
STALL_BYTES = 16384
counts = {}
lock = threading.Lock()


def load_script():
    if not SCRIPT or not os.path.isfile(SCRIPT):
        return {}
    try:
        with open(SCRIPT) as f:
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

    def do_GET(self):
        name = self.path.lstrip("/")
        rng = self.headers.get("Range", "")
        with lock:
            n = counts.get(name, 0)
            counts[name] = n + 1
        entry = load_script().get(name)
        step = ""
        if isinstance(entry, list):
            step = entry[n] if n < len(entry) else ""
        elif isinstance(entry, str):
            step = entry
        elif "stall" in name and n == 0:
            step = "stall=%d" % STALL_BYTES
        if LOG:
            with lock, open(LOG, "a") as f:
                f.write("%s %s %s\n" % (name, rng or "-", step or "-"))
        opts = parse_step(step)

        if "drop" in opts:
            self.close_connection = True
            return
        if "status" in opts:
            return self.answer(int(opts["status"]), b"fault", {})
        path = inside(opts.get("from", name))
        if path is None:
            return self.answer(404, b"", {})
        with open(path, "rb") as f:
            data = f.read()
        start = 0
        if "norange" not in opts and rng.startswith("bytes=") and rng.endswith("-"):
            try:
                start = int(rng[6:-1])
            except ValueError:
                start = 0
        if start >= len(data) and len(data) > 0:
            return self.answer(416, b"", {"Content-Range": "bytes */%d" % len(data)})
        body = data[start:]
        if start > 0:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        announced = len(body) - int(opts.get("short", 0) or 0) + int(opts.get("long", 0) or 0)
        self.send_header("Content-Length", str(max(0, announced)))
        self.end_headers()
        if "cut" in opts:
            self.wfile.write(body[: int(opts["cut"])])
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
