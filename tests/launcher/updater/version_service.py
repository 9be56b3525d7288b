#!/usr/bin/python3
"""A scripted version service for the updater tests: three ports of 127.0.0.1, each its own base.

    version_service.py SCRIPT

SCRIPT is a JSON file, read again at every request, so a test changes the answers between steps
by replacing the file (write a temporary file, then rename it over SCRIPT):

    {"ports": [{"status": 200, "delay": 0.0, "body": "...", "hold": false}, ...]}

Per port (index 0, 1, 2; a missing entry answers 404 with an empty body):
  status  the status code (default 200)
  body    the body text, sent as UTF-8 (default empty)
  delay   seconds to wait before answering (default 0)
  gzip_zeros  when set, the body is instead a gzip stream of that many zero bytes, sent with
          "Content-Encoding: gzip" (a small answer that expands without end)
  hold    while true the answer waits, and the script is read again every 10 ms; a test sets it
          to false to release the answer exactly when it wants to (bounded: after 30 s the
          answer goes out anyway)

Every request is counted before it is answered, and SCRIPT + ".counts" is replaced with
{"requests": [n0, n1, n2], "paths": [[...], [...], [...]]}, so a test that sees a count knows
that request has arrived. Prints the three ports on its first line, separated by blanks, then
serves until killed or until its parent process is gone.
"""
import gzip
import http.server
import json
import os
import sys
import threading
import time

SCRIPT = sys.argv[1]
HOLD_LIMIT_S = 30.0
lock = threading.Lock()
requests = [0, 0, 0]
paths = [[], [], []]


def port_script(index):
    try:
        with open(SCRIPT, "r", encoding="utf-8") as f:
            ports = json.load(f).get("ports", [])
    except (OSError, ValueError):
        return None
    return ports[index] if index < len(ports) and isinstance(ports[index], dict) else None


def write_counts():
    """Called under lock."""
    tmp = SCRIPT + ".counts.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"requests": requests, "paths": paths}, f)
    os.replace(tmp, SCRIPT + ".counts")


def count(index, path):
    with lock:
        requests[index] += 1
        paths[index].append(path)
        write_counts()


def handler_for(index):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            count(index, self.path)
            script = port_script(index)
            deadline = time.monotonic() + HOLD_LIMIT_S
            while script is not None and script.get("hold") and time.monotonic() < deadline:
                time.sleep(0.01)
                script = port_script(index)
            if script is None:
                status, body, delay = 404, b"", 0.0
            else:
                status = int(script.get("status", 200))
                body = str(script.get("body", "")).encode("utf-8")
                delay = float(script.get("delay", 0.0))
            zeros = int(script.get("gzip_zeros", 0)) if script is not None else 0
            if zeros > 0:
                body = gzip.compress(bytes(zeros), 1)
            if delay > 0:
                time.sleep(delay)
            self.send_response(status)
            if zeros > 0:
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(i)) for i in range(3)]
    with lock:
        write_counts()
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    # A test process that dies without stopping the service must not leave it behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
