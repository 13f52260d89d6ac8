#!/usr/bin/env python3
"""A stand-in for the game operator's HTTP server: serves a folder over HTTP/1.1 on
loopback, counts the requests per path, and can be told to misbehave per path.

    operator_server.py --root DIR [--port 0] [--host 127.0.0.1] [--exit-with-stdin]
                       [--tls-cert CERT.pem --tls-key KEY.pem] [--faults FAULTS.json]

With an IPv6 address as --host (e.g. ::1) it listens on IPv6.

With --tls-cert and --tls-key it speaks HTTPS; failed handshakes are listed in /__stats
as "tls_errors" (the reason text, e.g. TLSV1_ALERT_UNKNOWN_CA when a client refused the
certificate).

With --exit-with-stdin the server ends when its standard input closes, so it never
outlives the process that started it with a pipe there (a test that crashed).

With --faults the server starts with the faults of a JSON list, each as POST /__fault
takes it (for a client that cannot POST).

The first line on stdout is "PORT <n>" once the server listens.

Control endpoints (never served from the folder):
    GET  /__stats   {"counts": {target: n}, "sent": {target: body bytes sent},
                     "requests": [{"line", "target", "headers", "peer"}...]}
                    target is the request target as sent, without a query part; peer is
                    the client's port, the same for requests on one kept connection.
    POST /__fault   JSON {"path": "/a.bin", "fault": NAME, ...options, "times": n}
                    "times" limits the fault to the next n requests of that path; faults
                    given for one path apply one after the other, in the order given.
                    The path "*" stands for every path that has no fault of its own.
    POST /__reset   forgets every fault and every count

Faults: "status" (option "status", e.g. 404 or 500; "retry_after" adds that Retry-After
header), "nolength" (200 without
Content-Length, the body ends at close), "zerolength" (200 with Content-Length 0),
"short" (announces the whole file, sends half, closes), "reset" (announces the whole
file, sends half, resets the connection), "stall" (announces the whole file, sends
"after" bytes, then sends nothing for "seconds", default 30), "slow" (sends at "rate"
bytes per second, in pieces of "block" bytes, default 4096), "redirect" (302 to "to"), "delay" (waits "seconds", default 1, then
answers as usual and keeps the connection), "cut" (answers as usual and closes the
connection after "bytes" bytes of the body; with "ranges": false it answers every request
with the whole file, status 200, while it announces Accept-Ranges), "ignorerange" (answers
a range request with the whole file, status 200, without Accept-Ranges), "chunked" (the
file in chunked transfer coding, without Content-Length, in chunks of "block" bytes,
default 16384; with "endless": true the file again and again, never ending; with "bytes"
the answer breaks off after that many bytes, without its last chunk), "nolength" (also
takes "endless"), "blackhole" (reads the request and never answers, for "seconds", default
30, then closes), "wrongbytes" (answers as usual, headers and length included, with every
byte of the body inverted), "endless" (200 with a body that never ends, chunked, or with
option "length" under that Content-Length, until the client goes).

Files are served as nginx serves them: with Accept-Ranges, ETag (mtime and size in hex)
and Last-Modified; a request with "Range: bytes=a-b" (one range; a-, -n) is answered with
206 and Content-Range, one that starts past the end with 416, and one whose If-Range
matches neither the ETag nor the Last-Modified date with the whole file. Faults that send
a body send the part asked for the same way.

A request path is looked up under the folder as percent-decoded UTF-8, else GBK; a "+"
also stands for a blank when no file has the literal name. Pages, scripts and pictures go
out with their content type (HTML and scripts as UTF-8), so a browser shows them; any other
file is application/octet-stream.
"""

import argparse
import email.utils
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
INVERTED = bytes(255 - b for b in range(256))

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
        self.sent = {}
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
            queue = self.faults.get(target) or self.faults.get("*")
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

    def count_sent(self, target, count):
        with self.lock:
            self.sent[target] = self.sent.get(target, 0) + count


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
                self.state.sent.clear()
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
                body = json.dumps({"counts": self.state.counts, "sent": self.state.sent,
                                   "requests": self.state.requests,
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

    def _validators(self, path):
        st = os.stat(path)
        etag = '"%x-%x"' % (int(st.st_mtime), st.st_size)
        return etag, email.utils.formatdate(int(st.st_mtime), usegmt=True)

    def _plan(self, path, ranges=True, honour=True):
        """What to answer for the file: (status, first byte, byte count, headers); a range
        asked for is answered only when honour is set."""
        size = self._file_size(path)
        if not path:
            return 200, 0, 0, {}
        etag, modified = self._validators(path)
        headers = {"ETag": etag, "Last-Modified": modified}
        if not ranges:
            return 200, 0, size, headers
        headers["Accept-Ranges"] = "bytes"
        asked = self.headers.get("Range") if honour else None
        if_range = self.headers.get("If-Range")
        if not asked or (if_range is not None and if_range.strip() not in (etag, modified)):
            return 200, 0, size, headers
        asked_range = asked.strip()
        if not asked_range.startswith("bytes=") or "," in asked_range or "-" not in asked_range:
            return 200, 0, size, headers
        first, _, last = asked_range[6:].strip().partition("-")
        try:
            if first == "":
                count = min(int(last), size)
                start, end = size - count, size - 1
            else:
                start = int(first)
                end = min(int(last), size - 1) if last else size - 1
        except ValueError:
            return 200, 0, size, headers
        if start >= size or (first == "" and count == 0):
            headers["Content-Range"] = "bytes */%d" % size
            return 416, 0, 0, headers
        if end < start:
            return 200, 0, size, headers
        headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, size)
        return 206, start, end - start + 1, headers

    def _head(self, status, path, length, headers, length_header=True, close=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type(path) if path else "application/octet-stream")
        if length_header:
            self.send_header("Content-Length", str(length))
        for name, value in headers.items():
            self.send_header(name, value)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()

    def _serve_file(self, path, ranges=True):
        status, start, count, headers = self._plan(path, ranges)
        if status == 416:
            return self._reply(416, b"", extra=headers)
        self._head(status, path, count, headers)
        if self.command == "HEAD":
            return
        if count == 0:
            return  # an empty file: nothing to send (sendfile refuses a count of 0)
        with open(path, "rb") as f:
            sent = self.connection.sendfile(f, start, count)
        self.state.count_sent(self._target(), sent)

    def _start_body(self, path, length_header=True, ranges=True, extra=None):
        """Headers for a fault's body, closing the connection after it: (first byte, count)."""
        status, start, count, headers = self._plan(path, honour=ranges)
        if status == 416:
            status, start, count = 200, 0, self._file_size(path)
            del headers["Content-Range"]
        headers.update(extra or {})
        self._head(status, path, count, headers, length_header, close=True)
        return start, count

    def _send_pieces(self, path, start, count, block, chunked, endless, most):
        """The part asked for (again and again when endless), each piece as a chunk when
        chunked, up to most bytes (None: no limit); the last chunk only when it all went."""
        sent = 0
        with open(path, "rb") as f:
            while True:
                f.seek(start)
                left = count
                while left > 0:
                    data = f.read(min(block, left))
                    if not data:
                        break
                    if most is not None:
                        data = data[:most - sent]
                    if chunked:
                        self.connection.sendall(b"%x\r\n" % len(data) + data + b"\r\n")
                    else:
                        self.connection.sendall(data)
                    sent += len(data)
                    self.state.count_sent(self._target(), len(data))
                    left -= len(data)
                    if most is not None and sent >= most:
                        return
                if not endless or count == 0:
                    break
        if chunked:
            self.connection.sendall(b"0\r\n\r\n")

    def _send_part(self, path, start, count, rate=None, block=None, invert=False):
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
                if invert:
                    data = data.translate(INVERTED)
                self.connection.sendall(data)
                self.state.count_sent(self._target(), len(data))
                left -= len(data)
                if rate:
                    time.sleep(len(data) / float(rate))

    def _serve_fault(self, fault, path):
        kind = fault["fault"]
        if kind == "status":
            status = int(fault.get("status", 500))
            extra = {"Retry-After": str(fault["retry_after"])} if "retry_after" in fault else None
            return self._reply(status, ("status %d\n" % status).encode(), extra=extra, close=False)
        if kind == "delay":
            time.sleep(float(fault.get("seconds", 1)))
            if path is None:
                return self._reply(404, b"not found\n")
            return self._serve_file(path)
        if kind == "ignorerange":
            if path is None:
                return self._reply(404, b"not found\n")
            return self._serve_file(path, ranges=False)
        if kind == "blackhole":
            time.sleep(float(fault.get("seconds", 30)))
            self.close_connection = True
            return
        if kind == "wrongbytes":
            if path is None:
                return self._reply(404, b"not found\n")
            status, start, count, headers = self._plan(path)
            if status == 416:
                return self._reply(416, b"", extra=headers)
            self._head(status, path, count, headers)
            self._send_part(path, start, count, invert=True)
            return
        if kind == "redirect":
            return self._reply(302, b"", extra={"Location": fault["to"]})
        if kind == "zerolength":
            return self._reply(200, b"")
        if kind in ("nolength", "chunked"):
            chunked = kind == "chunked"
            start, count = self._start_body(path, length_header=False,
                                            extra={"Transfer-Encoding": "chunked"} if chunked else None)
            most = int(fault["bytes"]) if "bytes" in fault else None
            self._send_pieces(path, start, count, max(1, int(fault.get("block", 16384))), chunked,
                              bool(fault.get("endless")), most)
            if most is not None:
                self.connection.shutdown(socket.SHUT_WR)
                self.connection.close()
            return
        if kind in ("short", "reset", "cut"):
            start, count = self._start_body(path, ranges=fault.get("ranges", True))
            part = min(int(fault.get("bytes", 0)), count) if kind == "cut" else count // 2
            self._send_part(path, start, part)
            if kind == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.connection.shutdown(socket.SHUT_WR)
            self.connection.close()
            return
        if kind == "stall":
            start, count = self._start_body(path)
            after = min(int(fault.get("after", 0)), count)
            self._send_part(path, start, after)
            time.sleep(float(fault.get("seconds", 30)))
            return
        if kind == "slow":
            start, count = self._start_body(path)
            self._send_part(path, start, count, rate=float(fault.get("rate", 65536)),
                            block=max(1, int(fault.get("block", 4096))))
            return
        if kind == "endless":
            return self._send_endless(fault)
        return self._reply(500, b"unknown fault\n")

    def _send_endless(self, fault):
        """200 with a body that never ends: chunked, or under a Content-Length of "length"."""
        length = fault.get("length")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(int(length)))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        block = b"<res/>" * 10923
        piece = block if length is not None else b"%x\r\n%s\r\n" % (len(block), block)
        while True:  # until the client goes
            self.connection.sendall(piece)
            self.state.count_sent(self._target(), len(block))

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


class Server6(Server):
    address_family = socket.AF_INET6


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

    server = (Server6 if ":" in args.host else Server)((args.host, args.port), Handler)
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
