#!/usr/bin/python3
"""A Range-aware file server for the updater tests, on 127.0.0.1 and a free port.

Serves the files of ROOT. A file whose name contains "stall" stalls on its first request: it sends
the headers for the whole file, the first STALL_BYTES bytes, then holds the connection open
without sending more (at most 60 s). Every other request, and every later request of such a file,
is served whole or from the requested byte ("Range: bytes=N-", answered 206).

Prints the port on its first line, then serves until killed.
"""
import http.server
import os
import socketserver
import sys
import threading

ROOT = sys.argv[1]
STALL_BYTES = 16384
stalled = set()
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.lstrip("/")
        path = os.path.realpath(os.path.join(ROOT, name))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        start = 0
        rng = self.headers.get("Range", "")
        if rng.startswith("bytes=") and rng.endswith("-"):
            try:
                start = int(rng[6:-1])
            except ValueError:
                start = 0
        with lock:
            first = "stall" in name and name not in stalled
            if first:
                stalled.add(name)
        if start >= len(data) and len(data) > 0:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = data[start:]
        if start > 0:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if first:
            self.wfile.write(body[:STALL_BYTES])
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


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
