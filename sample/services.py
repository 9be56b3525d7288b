#!/usr/bin/python3
"""The local version service and CDN the sample client talks to, on 127.0.0.1 only.

    services.py --cdn-root DIR --ready FILE [--app-version 1.0.0] [--no-cdn-list]
                [--stall PATH[:BYTES]]... [--request-log FILE]

Binds two ephemeral ports: the version service answers "/{opGameId}/{opId}" with
{"content": "<JSON text>"}, naming the CDN base "http://127.0.0.1:P/v2" for this app version; the
CDN serves the files below DIR over HTTP/1.1 with keep-alive and byte ranges (the client resumes
interrupted files). Once both listen it writes {"version": base, "cdn": base} to FILE (atomically)
and serves until SIGTERM or SIGINT.

--stall makes the CDN stall on the first request of PATH (relative to DIR, e.g.
"v2/plugins/quillon-demo.bytes"): it sends the headers and the first BYTES bytes (default 16384,
never the whole body), then holds the connection without sending more until the client closes it,
at most 60 s. Later requests of that file are served normally, byte ranges included, so a client
that gives up and resumes finishes the file.

--request-log appends one JSON line per CDN request to FILE: {"path": ..., "range": ...}, the path
below DIR and the Range header ("" without one).
"""
import argparse
import http.server
import json
import os
import re
import signal
import sys
import threading
import urllib.parse

CHUNK = 64 * 1024
STALL_BYTES = 16384
STALL_HOLD_SECONDS = 60


class Stalls:
    """The files that stall once, and which of them have done so."""

    def __init__(self, specs):
        self.bytes = {}
        for spec in specs:
            path, _, count = spec.partition(":")
            path = path.strip("/")
            if not path or (count and not count.isdigit()):
                raise SystemExit("services.py: bad --stall %r (PATH[:BYTES])" % spec)
            self.bytes[path] = int(count) if count else STALL_BYTES
        self.done = set()
        self.lock = threading.Lock()

    def take(self, rel):
        """Answers the byte count to send before stalling on this request, or None."""
        with self.lock:
            if rel not in self.bytes or rel in self.done:
                return None
            self.done.add(rel)
            return self.bytes[rel]


class Quiet(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # one line per request on stderr is noise for the client
        pass

    def send_body(self, code, body, ctype, extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


def version_handler(content_text):
    body = json.dumps({"content": content_text}).encode()

    class Version(Quiet):
        def do_GET(self):
            parts = [p for p in urllib.parse.urlsplit(self.path).path.split("/") if p]
            if len(parts) == 2 and all(p.isdigit() for p in parts):
                self.send_body(200, body, "application/json")
            else:
                self.send_body(404, b"not found", "text/plain")
    return Version


class RequestLog:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, rel, rng):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"path": rel, "range": rng}) + "\n")


def cdn_handler(root, stalls, requests):
    root = os.path.realpath(root)

    class Cdn(Quiet):
        def resolve(self):
            rel = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
            path = os.path.realpath(os.path.join(root, rel))
            # Only files below the root: ".." and links out of it are not served.
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return None
            return path

        def hold(self):
            # Nothing more is sent; the connection ends when the client closes it, or after the
            # bound, whichever comes first.
            self.close_connection = True
            try:
                self.wfile.flush()
                self.connection.settimeout(STALL_HOLD_SECONDS)
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            requests.add(urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/"),
                         self.headers.get("Range", ""))
            path = self.resolve()
            if path is None:
                self.send_body(404, b"not found", "text/plain")
                return
            size = os.path.getsize(path)
            start, end, code = 0, size - 1, 200
            m = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
            if m:
                start = int(m.group(1))
                if m.group(2):
                    end = min(int(m.group(2)), size - 1)
                if start >= size or start > end:
                    self.send_body(416, b"", "text/plain", [("Content-Range", "bytes */%d" % size)])
                    return
                code = 206
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(end - start + 1))
            if code == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            self.end_headers()
            if self.command == "HEAD":
                return
            left = end - start + 1
            stall = stalls.take(os.path.relpath(path, root).replace(os.sep, "/"))
            if stall is not None:
                left = min(stall, max(left - 1, 0))
            with open(path, "rb") as f:
                f.seek(start)
                while left > 0:
                    chunk = f.read(min(CHUNK, left))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)
            if stall is not None:
                self.hold()
    return Cdn


def serve(handler):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd, "http://127.0.0.1:%d" % httpd.server_address[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cdn-root", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--app-version", default="1.0.0")
    ap.add_argument("--no-cdn-list", action="store_true")
    ap.add_argument("--stall", action="append", default=[], metavar="PATH[:BYTES]")
    ap.add_argument("--request-log", default="")
    a = ap.parse_args()

    cdn, cdn_base = serve(cdn_handler(a.cdn_root, Stalls(a.stall), RequestLog(a.request_log)))
    content = {"whiteList": "", "version": a.app_version, "arraignmentVersion": "",
               "arraignmentOpGameId": "", "qaUrl": "", "webSocketUrl": "127.0.0.1:9000",
               "udpSocket": "", "serverStateMaintenance": "0",
               "cdnArray2": {} if a.no_cdn_list else {a.app_version: [cdn_base + "/v2"]}}
    version, version_base = serve(version_handler(json.dumps(content)))

    tmp = a.ready + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"version": version_base, "cdn": cdn_base}, f)
    os.replace(tmp, a.ready)

    done = threading.Event()
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda *_: done.set())
    done.wait()
    cdn.shutdown()
    version.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
