#!/usr/bin/python3
"""A scripted HTTP/1.1 server for the byte-exact and malformed cases of the HTTP client tests.

Listens on 127.0.0.1 on a free port, prints that port on its first line and serves until stdin
closes or it is terminated. Each request path picks one scripted answer; every request's raw
bytes (head and body as received) are kept, and "/echo" answers the previous ones' bytes.
"""
import os
import socket
import socketserver
import sys
import threading
import time
import zlib

lock = threading.Lock()
captured = []          # raw requests, oldest first
connections = [0]      # connections accepted


def read_request(sock, buf):
    """Reads one request; answers (path, raw bytes, rest of buf) or None at EOF."""
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            return None
        buf += data
    end = buf.index(b"\r\n\r\n") + 4
    head, buf = buf[:end], buf[end:]
    lines = head.decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
    headers = {}
    for line in lines[1:]:
        if ": " in line:
            k, v = line.split(": ", 1)
            headers[k.lower()] = v
    body = b""
    if headers.get("transfer-encoding", "").lower() == "chunked":
        raw = b""
        while True:
            while b"\r\n" not in buf:
                buf += sock.recv(65536)
            line, buf = buf.split(b"\r\n", 1)
            raw += line + b"\r\n"
            size = int(line, 16)
            while len(buf) < size + 2:
                buf += sock.recv(65536)
            raw += buf[:size + 2]
            body += buf[:size]
            buf = buf[size + 2:]
            if size == 0:
                break
        return path, head + raw, buf
    length = int(headers.get("content-length", "0"))
    while len(buf) < length:
        data = sock.recv(65536)
        if not data:
            return None
        buf += data
    body, buf = buf[:length], buf[length:]
    return path, head + body, buf


def send_parts(sock, parts, pause=0.05):
    for p in parts:
        sock.sendall(p)
        time.sleep(pause)


# The answers that are the same bytes every time: path -> (bytes, keep the connection open).
OK = b"HTTP/1.1 200 OK\r\n"
# A body far larger than the client's 8192-byte stream: 100,000 bytes of numbered lines.
LARGE = b"".join(b"%07d\n" % i for i in range(12500))
FIXED = {
    "/zero": (OK + b"Connection: keep-alive\r\nContent-Length: 0\r\n\r\n", True),
    "/nocontent": (b"HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n", True),
    "/nolength": (OK + b"Connection: close\r\n\r\nsome body", False),
    "/cut": (OK + b"Content-Length: 100\r\n\r\n0123456789", False),
    "/hugelength": (OK + b"Content-Length: 2000000000\r\n\r\nabc", False),
    # more bytes than announced: the rest is not part of the body
    "/longer": (OK + b"Connection: close\r\nContent-Length: 5\r\n\r\nhelloEXTRA", False),
    "/cut-large": (OK + b"Content-Length: 200000\r\n\r\n" + LARGE, False),
    "/longer-large": (OK + b"Connection: keep-alive\r\nContent-Length: %d\r\n\r\n" % len(LARGE) + LARGE + b"EXTRA",
                      True),
    "/badstatus": (b"HTTX/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", False),
    "/hugehead": (OK + b"X-Big: " + b"a" * 9000 + b"\r\nContent-Length: 2\r\n\r\nhi", False),
    "/colons": (OK + b"Connection: keep-alive\r\nX-Note: a: b\r\nNoColon\r\nContent-Length: 2\r\n\r\nhi",
                True),
    "/trailer": (OK + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", False),
    "/nonhex": (OK + b"Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", False),
    "/hugechunk": (OK + b"Transfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nhello", False),
    # a size line that never ends
    "/endlesschunk": (OK + b"Transfer-Encoding: chunked\r\n\r\n" + b"1" * 20000, False),
    "/see-other": (b"HTTP/1.1 303 See Other\r\nConnection: keep-alive\r\nLocation: /zero\r\n"
                   b"Content-Length: 0\r\n\r\n", True),
    "/relative": (b"HTTP/1.1 302 Found\r\nConnection: keep-alive\r\nLocation: /keepalive\r\n"
                  b"Content-Length: 0\r\n\r\n", True),
}


def answer(sock, path, conn_id):
    """Sends the scripted answer; answers False when the connection must close."""
    if path in FIXED:
        data, keep = FIXED[path]
        sock.sendall(data)
        return keep
    if path.startswith("/dribble/"):  # a fixed answer one byte per segment, so every cut is seen
        data, keep = FIXED[path[len("/dribble"):]]
        send_parts(sock, [data[i:i + 1] for i in range(len(data))], pause=0.001)
        return keep
    if path == "/echo":
        with lock:
            body = b"".join(captured[:-1])
            captured.clear()
        sock.sendall(OK + b"Connection: keep-alive\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return True
    if path == "/keepalive":
        body = b"conn %d" % conn_id
        sock.sendall(OK + b"Connection: keep-alive\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return True
    if path == "/ka-close":  # promises keep-alive, then closes the idle connection
        body = b"conn %d" % conn_id
        sock.sendall(OK + b"Connection: keep-alive\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return False
    if path == "/noconn":
        body = b"conn %d" % conn_id
        sock.sendall(OK + b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return True  # the client must be the one to close
    if path in ("/hugelength-gzip", "/hugechunk-gzip"):  # a whole gzip stream, a lying length, then close
        c = zlib.compressobj(6, zlib.DEFLATED, 31)
        packed = c.compress(b"short and compressed") + c.flush()
        if path == "/hugelength-gzip":
            sock.sendall(OK + b"Content-Encoding: gzip\r\nContent-Length: 2000000000\r\n\r\n" + packed)
        else:
            sock.sendall(OK + b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"7FFFFFF0\r\n" + packed)
        return False
    if path.startswith("/badlength/"):
        value = path.split("/")[2].encode()
        sock.sendall(OK + b"Content-Length: " + value + b"\r\n\r\nabc")
        return False
    if path == "/stall":
        sock.sendall(OK + b"Content-Length: 100\r\n\r\n0123456789")
        sock.settimeout(20)
        try:
            sock.recv(1)
        except OSError:
            pass
        return False
    if path == "/splitcrlf":
        send_parts(sock, [OK + b"Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n",
                          b"5\r", b"\nhello\r", b"\n6\r\n world", b"\r", b"\n0\r", b"\n\r", b"\n"])
        return True
    if path in ("/deflate-raw", "/deflate-zlib", "/gzip-chunked"):
        data = b"".join(b"line %d\n" % i for i in range(3000))
        if path == "/deflate-raw":
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
        elif path == "/deflate-zlib":
            c = zlib.compressobj(6, zlib.DEFLATED, 15)
        else:
            c = zlib.compressobj(6, zlib.DEFLATED, 31)
        packed = c.compress(data) + c.flush()
        coding = b"gzip" if path == "/gzip-chunked" else b"deflate"
        if path == "/gzip-chunked":
            chunks = b"".join(b"%X\r\n" % len(packed[i:i + 700]) + packed[i:i + 700] + b"\r\n"
                              for i in range(0, len(packed), 700))
            sock.sendall(OK + b"Connection: keep-alive\r\nContent-Encoding: gzip\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n" + chunks + b"0\r\n\r\n")
        else:
            sock.sendall(OK + b"Connection: keep-alive\r\nContent-Encoding: " + coding +
                         b"\r\nContent-Length: %d\r\n\r\n" % len(packed) + packed)
        return True
    if path == "/corrupt-gzip":
        body = b"\x1f\x8b\x08\x00garbage-garbage-garbage"
        sock.sendall(OK + b"Connection: keep-alive\r\nContent-Encoding: gzip\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return True
    if path == "/br":
        body = b"\x0b\x02\x80brotli?"
        sock.sendall(OK + b"Connection: keep-alive\r\nContent-Encoding: br\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return True
    if path == "/loop":
        sock.sendall(b"HTTP/1.1 302 Found\r\nConnection: keep-alive\r\nLocation: http://127.0.0.1:%d/loop\r\n"
                     b"Content-Length: 4\r\n\r\nloop" % PORT)
        return True
    if path.startswith("/to/"):  # redirect to the rest of the path, taken as an absolute URL
        target = path[4:].encode()
        sock.sendall(b"HTTP/1.1 302 Found\r\nConnection: keep-alive\r\nLocation: " + target +
                     b"\r\nContent-Length: 0\r\n\r\n")
        return True
    sock.sendall(b"HTTP/1.1 404 Not Found\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n")
    return True


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with lock:
            connections[0] += 1
            conn_id = connections[0]
        buf = b""
        try:
            while True:
                got = read_request(sock, buf)
                if got is None:
                    return
                path, raw, buf = got
                with lock:
                    captured.append(raw)
                if not answer(sock, path, conn_id):
                    return
        except (OSError, ValueError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
PORT = server.server_address[1]
print(PORT, flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
try:
    sys.stdin.read()  # ends when the test closes our stdin or exits
except KeyboardInterrupt:
    pass
os._exit(0)
