#!/usr/bin/env python3
"""An HTTP relay on loopback that behaves like a poor network, for bench/faults/run.sh.

It passes requests and responses between its clients and one server unchanged, counts
the response body bytes it hands to its clients, and:
  - cuts the connection each time the body bytes relayed (over all connections) reach a
    multiple of --cut (a FIN after the last byte, or a reset with --reset);
  - once, when the relayed body bytes reach --stall-at, sends nothing on that connection
    for --stall seconds, then goes on (if the client is still there).
Each response is logged as one line to --log:
  <method> <path> range=<Range or -> if-range=<If-Range or -> status=<code> sent=<body bytes> end=<e>
where e is done, cut, gone (the client went), short (the server ended early) or open (the
response was still going when the proxy was stopped).
"""
import argparse
import collections
import os
import signal
import socket
import struct
import threading
import time

BUFFER = 1 << 20


class Faults:
    """The schedule shared by all connections: where the next cut is, whether the stall came."""

    def __init__(self, cut, stall_at, stall):
        self.lock = threading.Lock()
        self.relayed = 0
        self.cut = cut
        self.next_cut = cut if cut > 0 else None
        self.stall_at = stall_at if stall > 0 else None
        self.stall = stall

    def take(self, n):
        """How many of n bytes to send now, whether to cut after them, whether to stall after them."""
        with self.lock:
            if self.next_cut is not None:
                n = min(n, self.next_cut - self.relayed)
            if self.stall_at is not None:
                n = min(n, self.stall_at - self.relayed)
            self.relayed += n
            cut = self.relayed == self.next_cut
            if cut:
                self.next_cut += self.cut
            stall = self.relayed == self.stall_at
            if stall:
                self.stall_at = None
            return n, cut, stall


class Open:
    """The responses being relayed, so that those still open when the proxy is stopped are logged too."""

    def __init__(self):
        self.lock = threading.Lock()
        self.responses = {}

    def set(self, key, line):
        with self.lock:
            if line is None:
                self.responses.pop(key, None)
            else:
                self.responses[key] = line

    def lines(self):
        with self.lock:
            return [line() for line in self.responses.values()]


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", buffering=1)

    def write(self, line):
        with self.lock:
            self.file.write(line + "\n")


def header(head, name):
    for line in head.split(b"\r\n")[1:]:
        key, _, value = line.partition(b":")
        if key.strip().lower() == name:
            return value.strip().decode("latin-1")
    return None


def read_head(sock, buffered):
    """Reads up to the end of a message head; gives (head, what came after it), or (None, ...) at the end."""
    while b"\r\n\r\n" not in buffered:
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            return None, buffered
        buffered += data
    at = buffered.index(b"\r\n\r\n") + 4
    return buffered[:at], buffered[at:]


def pump_requests(client, upstream, requests, ready):
    """Client to server: request heads (GET, no bodies), noted for the response side."""
    buffered = b""
    while True:
        head, buffered = read_head(client, buffered)
        if head is None:
            break
        first = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        with ready:
            requests.append((first[0], first[1] if len(first) > 1 else "?",
                             header(head, b"range") or "-", header(head, b"if-range") or "-"))
            ready.notify()
        try:
            upstream.sendall(head)
        except OSError:
            break
    try:
        upstream.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def close(sock, reset=False):
    # The shutdown also wakes the request side's thread, blocked reading the same socket
    # (a close alone would leave the connection open until that read ends). A reset sends
    # nothing at the shutdown of the reading side, and the reset at the close.
    try:
        if reset:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.shutdown(socket.SHUT_RD)
        else:
            sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def serve(client, args, faults, log, open_responses):
    try:
        upstream = socket.create_connection(("127.0.0.1", args.upstream))
    except OSError:
        client.close()
        return
    requests = collections.deque()
    ready = threading.Condition()
    threading.Thread(target=pump_requests, args=(client, upstream, requests, ready), daemon=True).start()
    buffered = b""
    chunk = bytearray(BUFFER)
    view = memoryview(chunk)
    end = "closed"
    while True:
        head, buffered = read_head(upstream, buffered)
        if head is None:
            break
        with ready:
            ready.wait_for(lambda: requests, timeout=5)
            method, path, rng, if_range = requests.popleft() if requests else ("?", "?", "-", "-")
        status = int(head.split(b" ", 2)[1])
        length = header(head, b"content-length")
        if method == "HEAD" or status in (204, 304) or status < 200:
            left = 0
        else:
            left = int(length) if length is not None else -1  # -1: until the server closes
        sent = 0
        end = "done"
        describe = lambda: "%s %s range=%s if-range=%s status=%d sent=%d end=%s" % (
            method, path, rng, if_range, status, sent, end)
        open_responses.set(client, lambda: describe().replace("end=done", "end=open"))
        try:
            client.sendall(head)
            while left != 0:
                if buffered:
                    n = min(len(buffered), left) if left > 0 else len(buffered)
                    view[:n] = buffered[:n]
                    buffered = buffered[n:]
                else:
                    n = upstream.recv_into(view, BUFFER if left < 0 else min(BUFFER, left))
                    if n == 0:
                        end = "short" if left > 0 else "done"
                        break
                at = 0
                while at < n:
                    take, cut, stall = faults.take(n - at)
                    client.sendall(view[at:at + take])
                    at += take
                    sent += take
                    if stall:
                        time.sleep(args.stall)
                    if cut:
                        end = "cut"
                        break
                if end == "cut":
                    break
                if left > 0:
                    left -= n
        except OSError:
            end = "gone"
        open_responses.set(client, None)
        log.write(describe())
        if end != "done":
            break
    close(client, reset=args.reset and end == "cut")
    close(upstream)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True, help="port to listen on (127.0.0.1)")
    parser.add_argument("--upstream", type=int, required=True, help="the server's port (127.0.0.1)")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", help="file created once the proxy listens")
    parser.add_argument("--cut", type=int, default=0, help="cut after every so many body bytes (0: never)")
    parser.add_argument("--stall-at", type=int, default=0, help="body bytes relayed before the stall")
    parser.add_argument("--stall", type=float, default=0, help="seconds of the one stall (0: none)")
    parser.add_argument("--reset", action="store_true", help="cut with a reset instead of a FIN")
    args = parser.parse_args()
    faults = Faults(args.cut, args.stall_at, args.stall)
    log = Log(args.log)
    open_responses = Open()

    def stop(signum, frame):
        for line in open_responses.lines():
            log.write(line)
        log.file.flush()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    if args.ready:
        open(args.ready, "w").close()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args, faults, log, open_responses), daemon=True).start()


if __name__ == "__main__":
    os.environ.setdefault("PYTHONUNBUFFERED", "1")
    main()
