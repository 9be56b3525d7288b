#!/usr/bin/python3
"""A file server for the download tests, on 127.0.0.1 with an ephemeral port (printed first).

The first path segment picks the behaviour, the rest names a file under ROOT:
  /range/F     honours "Range: bytes=N-" (206 with Content-Range, 416 when N >= length)
  /full/F      ignores Range: 200 with the whole file and no Content-Range
  /drop/F      like /range, but closes the connection after half of the body
  /fail/F      500
  /deny/F      403 with a small HTML body, the connection kept alive
  /denyclose/F 403 whose body has no length and ends when the connection closes
  /badstart/F  206 claiming "bytes 0-..." whatever was asked, with the whole file
  /gzip/F      200 with the whole file gzip-encoded, ignoring Range
  /junk/F      200 with the whole file and 300 kB of junk after it, ignoring Range
  /redirect/F  302 to /range/F
Every request appends "<path> <Range header or ->" to LOG.
Usage: fault_server.py ROOT LOG
"""
import gzip
import http.server
import os
import socketserver
import sys

ROOT, LOG = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range")
        with open(LOG, "a") as f:
            f.write("%s %s\n" % (self.path, rng or "-"))
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = parts[0], parts[1] if len(parts) > 1 else ""
        path = os.path.join(ROOT, name)
        if mode == "deny":
            return self.answer(403, b"<html><body>403 Forbidden</body></html>", {"Content-Type": "text/html"})
        if mode == "denyclose":
            self.send_response(403)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"forbidden " * 5000)
            self.close_connection = True
            return
        if mode == "fail" or not os.path.isfile(path):
            return self.answer(500 if mode == "fail" else 404, b"no", {})
        data = open(path, "rb").read()
        start = 0
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
        if mode == "redirect":
            return self.answer(302, b"", {"Location": "/range/" + name})
        if mode == "gzip":
            return self.answer(200, gzip.compress(data), {"Content-Encoding": "gzip"})
        if mode == "junk":
            return self.answer(200, data + b"\x00junk" * 60000, {})
        if mode == "full":
            return self.answer(200, data, {})
        if mode == "badstart":
            return self.answer(206, data, {"Content-Range": "bytes 0-%d/%d" % (len(data) - 1, len(data))})
        if start >= len(data):
            return self.answer(416, b"", {"Content-Range": "bytes */%d" % len(data)})
        body = data[start:]
        headers = {"Content-Range": "bytes %d-%d/%d" % (start, len(data) - 1, len(data))}
        if mode == "drop":
            self.send_response(206)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.answer(206, body, headers)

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


srv = Server(("127.0.0.1", 0), Handler)
print(srv.server_address[1], flush=True)
srv.serve_forever()
