#!/usr/bin/env python3
"""A TCP relay on loopback shaped like a player's link: everything the server sends to the
relay's clients, over all connections together, goes at no more than --rate bytes per
second (what clients send passes as it comes). Nothing of HTTP is looked at.

    shape_relay.py --port P --upstream U --rate BYTES_PER_SECOND [--ready FILE]
"""
import argparse
import os
import socket
import threading
import time

PIECE = 16 * 1024


class Link:
    """The shared link: each piece sent books the link's time it takes at the rate. A sender
    that woke late may catch up on up to BURST seconds of the link's time, so the sleeps'
    slack does not lower the rate."""

    BURST = 0.05

    def __init__(self, rate):
        self.lock = threading.Lock()
        self.rate = float(rate)
        self.free_at = time.monotonic()

    def book(self, n):
        """When the n bytes just sent have passed the link."""
        with self.lock:
            self.free_at = max(self.free_at, time.monotonic() - self.BURST) + n / self.rate
            return self.free_at


def close(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def pump(source, sink, link):
    buffer = bytearray(PIECE)
    view = memoryview(buffer)
    try:
        while True:
            n = source.recv_into(view)
            if n == 0:
                break
            sink.sendall(view[:n])
            if link is not None:
                delay = link.book(n) - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
    except OSError:
        pass
    close(source)
    close(sink)


def serve(client, args, link):
    try:
        upstream = socket.create_connection(("127.0.0.1", args.upstream))
    except OSError:
        client.close()
        return
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    # A small send buffer toward the client, so what the relay has sent is close to what
    # has passed the link.
    client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, PIECE * 4)
    threading.Thread(target=pump, args=(client, upstream, None), daemon=True).start()
    pump(upstream, client, link)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True, help="port to listen on (127.0.0.1)")
    parser.add_argument("--upstream", type=int, required=True, help="the server's port (127.0.0.1)")
    parser.add_argument("--rate", type=int, required=True, help="bytes per second toward the clients")
    parser.add_argument("--ready", help="file created once the relay listens")
    args = parser.parse_args()
    link = Link(args.rate)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    if args.ready:
        open(args.ready, "w").close()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args, link), daemon=True).start()


if __name__ == "__main__":
    os.environ.setdefault("PYTHONUNBUFFERED", "1")
    main()
