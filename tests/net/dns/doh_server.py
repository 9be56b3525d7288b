#!/usr/bin/python3
"""A JSON DNS-over-HTTPS stand-in for the resolver tests.

usage: doh_server.py CERT KEY CONFIG LOG HOST:PORT...

Serves HTTPS on every HOST:PORT given (IPv4 or bracketed IPv6 literals) and prints "ready" once
all listen. Each request re-reads CONFIG, a JSON object from "host:port" (as given) to
{"status": int, "delay": seconds, "body": text}; endpoints it does not name answer 503. Every
request is appended to LOG as one JSON line: {"endpoint", "path", "host"}.
"""
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, config_path, log_path = sys.argv[1:5]
endpoints = sys.argv[5:]
log_lock = threading.Lock()


def make_handler(endpoint):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps({"endpoint": endpoint, "path": self.path,
                                      "host": self.headers.get("Host", "")}) + "\n")
            try:
                with open(config_path) as f:
                    conf = json.load(f).get(endpoint, {"status": 503, "body": ""})
            except (OSError, ValueError):
                conf = {"status": 503, "body": ""}
            time.sleep(conf.get("delay", 0))
            body = conf.get("body", "").encode()
            self.send_response(conf.get("status", 200))
            self.send_header("Content-Type", "application/dns-json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass
    return Handler


class V6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
servers = []
for e in endpoints:
    host, port = e.rsplit(":", 1)
    cls = ThreadingHTTPServer
    if host.startswith("["):
        host, cls = host[1:-1], V6Server
    cls.daemon_threads = True
    s = cls((host, int(port)), make_handler(e))
    s.socket = context.wrap_socket(s.socket, server_side=True)
    servers.append(s)
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("ready", flush=True)
try:
    sys.stdin.read()  # until the test closes stdin or stops the process
finally:
    for s in servers:
        s.shutdown()
