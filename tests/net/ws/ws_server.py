#!/usr/bin/python3
"""A WebSocket peer for the WebSocket transport tests, on python3-websockets.

usage: ws_server.py CERT KEY WRONG_CERT WRONG_KEY LOG PLAIN TLS WRONG

Listens on 127.0.0.1, 127.0.0.2 and ::1 on three ports: PLAIN, TLS (with CERT) and WRONG (TLS
with a certificate for another name), and prints "ready" once all listen.
Every connection is appended to LOG as JSON lines: {"event": "open", "path", "host", "local",
"sni"}, {"event": "message", "path", "size", "hex"} and {"event": "closed", "path", "code"}.

Paths: /echo echoes every message; /script sends 03 01 02 03, 04 01 02 03, the text "hi", a
ping, 00 and 05 01 02 03 04 05 in three fragments, then echoes; /close/N closes with code N;
/big sends one message of 8 MiB + 6 bytes; /malformed sends a frame with a reserved bit set;
/drop drops the TCP connection; /redirect/same, /redirect/other and /redirect/down answer the
handshake with 302 to /echo on the same host and port, to another host, and to plain ws.
"""
import asyncio
import http
import json
import ssl
import sys

import websockets

cert, key, wrong_cert, wrong_key, log_path = sys.argv[1:6]
ports = [int(p) for p in sys.argv[6:9]]
HOSTS = ["127.0.0.1", "127.0.0.2", "::1"]
last_sni = {}


def log(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def tls_context(c, k, tag):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(c, k)

    def on_sni(sock, name, _):
        last_sni[tag] = name or ""
    ctx.sni_callback = on_sni
    return ctx


def make_process_request(tls):
  def process_request(path, headers):
    if path.startswith("/redirect/"):
        host = headers.get("Host", "")
        kind = path.rsplit("/", 1)[1]
        scheme = "wss" if tls else "ws"
        if kind == "same":
            location = "/echo"
        elif kind == "other":
            location = "%s://other.test:%s/echo" % (scheme, host.rsplit(":", 1)[1])
        else:
            location = "ws://%s/echo" % host
        log({"event": "redirect", "path": path, "host": host})
        return http.HTTPStatus.FOUND, [("Location", location), ("Content-Length", "0")], b""
    return None
  return process_request


def make_handler(tag):
    async def handler(ws, path):
        local = ws.local_address[0]
        log({"event": "open", "path": path, "host": ws.request_headers.get("Host", ""),
             "local": local, "sni": last_sni.get(tag, "") if tag != "plain" else ""})
        try:
            if path == "/script":
                await ws.send(b"\x03\x01\x02\x03")
                await ws.send(b"\x04\x01\x02\x03")
                await ws.send("hi")
                await ws.ping(b"p")
                await ws.send(b"\x00")
                await ws.send([b"\x05\x01", b"\x02\x03", b"\x04\x05"])
            elif path.startswith("/close/"):
                await ws.close(int(path.rsplit("/", 1)[1]), "bye")
                return
            elif path == "/big":
                await ws.send(b"\x00" * (8 * 1024 * 1024 + 6))
            elif path == "/malformed":
                ws.transport.write(b"\xc2\x01\x00")  # RSV1 without any extension
            elif path == "/drop":
                ws.transport.abort()
                return
            async for message in ws:
                if isinstance(message, bytes):
                    log({"event": "message", "path": path, "size": len(message), "hex": message[:64].hex()})
                await ws.send(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            log({"event": "closed", "path": path, "code": ws.close_code})
    return handler


async def main():
    await websockets.serve(make_handler("plain"), HOSTS, ports[0], process_request=make_process_request(False),
                           max_size=None, compression=None)
    await websockets.serve(make_handler("tls"), HOSTS, ports[1], process_request=make_process_request(True),
                           ssl=tls_context(cert, key, "tls"), max_size=None, compression=None)
    await websockets.serve(make_handler("wrong"), HOSTS, ports[2], process_request=make_process_request(True),
                           ssl=tls_context(wrong_cert, wrong_key, "wrong"), max_size=None, compression=None)
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)  # until the test closes stdin


asyncio.run(main())
