#!/usr/bin/env python3
"""A stand-in for the game operator's HTTP server: serves a folder over HTTP/1.1 on
loopback, counts the requests per path, and can be told to misbehave per path.

    operator_server.py --root DIR [--port 0] [--host 127.0.0.1] [--exit-with-stdin]
                       [--tls-cert CERT.pem --tls-key KEY.pem] [--faults FAULTS.json]

With --tls-cert and --tls-key it speaks HTTPS; failed handshakes are listed in /__stats
as "tls_errors" (the reason text, e.g. TLSV1_ALERT_UNKNOWN_CA when a client refused the
certificate).

With --exit-with-stdin the server ends when its standard input closes, so it never
outlives the process that started it with a pipe there (a test that crashed).

With --faults the server starts with the faults of a JSON list, each as POST /__fault
takes it (for a client that cannot POST).

The first line on stdout is "PORT <n>" once the server listens.

Control endpoints (never served from the folder):
    GET  /__stats   {"counts": {target: n}, "requests": [{"line", "target", "headers", "peer"}...]}
                    target is the request target as sent, without a query part; peer is
                    the client's port, the same for requests on one kept connection.
    POST /__fault   JSON {"path": "/a.bin", "fault": NAME, ...options, "times": n}
                    "times" limits the fault to the next n requests of that path; faults
                    given for one path apply one after the other, in the order given.
    POST /__reset   forgets every fault and every count

Faults: "status" (option "status", e.g. 404 or 500), "nolength" (200 without
Content-Length, the body ends at close), "zerolength" (200 with Content-Length 0),
"short" (announces the whole file, sends half, closes), "reset" (announces the whole
file, sends half, resets the connection), "stall" (announces the whole file, sends
"after" bytes, then sends nothing for "seconds", default 30), "slow" (sends at "rate"
bytes per second, in pieces of "block" bytes, default 4096), "redirect" (302 to "to"), "delay" (waits "seconds", default 1, then
answers as usual and keeps the connection).

A request path is looked up under the folder as percent-decoded UTF-8, else GBK; a "+"
also stands for a blank when no file has the literal name. Pages, scripts and pictures go
out with their content type (HTML and scripts as UTF-8), so a browser shows them; any other
file is application/octet-stream.
"""

import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_RECORDED = 200

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
}


def content_type(path):
    return CONTENT_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")


class State:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.lock = threading.Lock()
        self.counts = {}
        self.requests = []
        self.faults = {}
        self.tls_errors = []

    def record(self, line, target, headers, peer):
        with self.lock:
            self.counts[target] = self.counts.get(target, 0) + 1
            self.requests.append({"line": line, "target": target, "headers": headers, "peer": peer})
            del self.requests[:-MAX_RECORDED]

    def add_fault(self, fault):
        with self.lock:
            self.faults.setdefault(fault["path"], []).append(fault)

    def take_fault(self, target):
        with self.lock:
            queue = self.faults.get(target)
            if not queue:
                return None
            fault = queue[0]
            times = fault.get("times")
            if times is not None:
                if times <= 1:
                    queue.pop(0)
                else:
                    fault["times"] = times - 1
            return dict(fault)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OperatorServer/1"

    def log_message(self, fmt, *args):
        pass

    @property
    def state(self):
        return self.server.state

    def _target(self):
        return self.path.split("?", 1)[0].split("#", 1)[0]

    def _reply(self, status, body=b"", content_type="text/plain", extra=None, close=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        try:
            return json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return None

    def do_POST(self):
        target = self._target()
        if target == "/__fault":
            fault = self._read_json()
            if not isinstance(fault, dict) or "path" not in fault or "fault" not in fault:
                return self._reply(400, b"need path and fault\n")
            self.state.add_fault(fault)
            return self._reply(200, b"ok\n")
        if target == "/__reset":
            with self.state.lock:
                self.state.faults.clear()
                self.state.counts.clear()
                self.state.requests.clear()
                self.state.tls_errors.clear()
            return self._reply(200, b"ok\n")
        return self._reply(405, b"GET only\n")

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        target = self._target()
        if target == "/__stats":
            with self.state.lock:
                body = json.dumps({"counts": self.state.counts, "requests": self.state.requests,
                                   "tls_errors": self.state.tls_errors},
                                  ensure_ascii=False).encode("utf-8")
            return self._reply(200, body, "application/json")

        self.state.record(self.requestline, target, dict(self.headers.items()), self.client_address[1])
        path = self._resolve(target)
        fault = self.state.take_fault(target)
        if fault is not None:
            return self._serve_fault(fault, path)
        if path is None:
            return self._reply(404, b"not found\n")
        self._serve_file(path)

    def _resolve(self, target):
        raw = urllib.parse.unquote_to_bytes(target)
        candidates = []
        for encoding in ("utf-8", "gbk"):
            try:
                candidates.append(raw.decode(encoding))
            except UnicodeDecodeError:
                pass
        for name in list(candidates):
            if "+" in name:
                candidates.append(name.replace("+", " "))
        for name in candidates:
            full = os.path.realpath(os.path.join(self.state.root, name.lstrip("/")))
            if full != self.state.root and not full.startswith(self.state.root + os.sep):
                continue  # outside the folder
            if os.path.isfile(full):
                return full
        return None

    def _file_size(self, path):
        return os.path.getsize(path) if path else 0

    def _serve_file(self, path):
        size = self._file_size(path)
        self.send_response(200)
        self.send_header("Content-Type", content_type(path))
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.flush()
        with open(path, "rb") as f:
            self.connection.sendfile(f)

    def _start_body(self, size, length_header=True):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length_header:
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        self.wfile.flush()

    def _send_part(self, path, start, count, rate=None, block=None):
        if not path or count <= 0:
            return
        with open(path, "rb") as f:
            f.seek(start)
            left = count
            block = block or (4096 if rate else 65536)
            while left > 0:
                data = f.read(min(block, left))
                if not data:
                    break
                self.connection.sendall(data)
                left -= len(data)
                if rate:
                    time.sleep(len(data) / float(rate))

    def _serve_fault(self, fault, path):
        kind = fault["fault"]
        size = self._file_size(path)
        if kind == "status":
            status = int(fault.get("status", 500))
            return self._reply(status, ("status %d\n" % status).encode(), close=False)
        if kind == "delay":
            time.sleep(float(fault.get("seconds", 1)))
            if path is None:
                return self._reply(404, b"not found\n")
            return self._serve_file(path)
        if kind == "redirect":
            return self._reply(302, b"", extra={"Location": fault["to"]})
        if kind == "zerolength":
            return self._reply(200, b"")
        if kind == "nolength":
            self._start_body(size, length_header=False)
            self._send_part(path, 0, size)
            return
        if kind in ("short", "reset"):
            self._start_body(size)
            self._send_part(path, 0, size // 2)
            if kind == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            return
        if kind == "stall":
            self._start_body(size)
            after = min(int(fault.get("after", 0)), size)
            self._send_part(path, 0, after)
            time.sleep(float(fault.get("seconds", 30)))
            return
        if kind == "slow":
            self._start_body(size)
            self._send_part(path, 0, size, rate=float(fault.get("rate", 65536)),
                            block=max(1, int(fault.get("block", 4096))))
            return
        return self._reply(500, b"unknown fault\n")

    def handle(self):
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError) as e:
                with self.state.lock:
                    self.state.tls_errors.append(getattr(e, "reason", None) or str(e))
                return
        try:
            super().handle()
        except (ConnectionError, BrokenPipeError, OSError):
            pass  # the client went away


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="end when standard input reaches its end")
    parser.add_argument("--tls-cert", help="certificate (PEM): serve HTTPS")
    parser.add_argument("--tls-key", help="private key (PEM) of the certificate")
    parser.add_argument("--faults", help="JSON list of faults to start with, as POST /__fault takes them")
    args = parser.parse_args()

    server = Server((args.host, args.port), Handler)
    server.state = State(args.root)
    if args.faults:
        with open(args.faults, encoding="utf-8") as f:
            for fault in json.load(f):
                server.state.add_fault(fault)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    if args.exit_with_stdin:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
