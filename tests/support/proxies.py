#!/usr/bin/env python3
"""Proxies on loopback for the tests: prints "PORT <n>" once the proxy takes connections
and runs until its standard input closes, or with --until-ended until SIGTERM or SIGINT.

  --kind http    tinyproxy (Debian's package) with a configuration of its own; its log,
                 one "Request ..." or "CONNECT ..." line per request, goes to --log.
  --refuse       tinyproxy that refuses every client (403), logging each refusal.
  --login U:P    tinyproxy that asks for that login (407 without it); no blanks in it.
  --kind socks5  a small SOCKS5 proxy (no login; CONNECT only): one line per connection
                 to --log, "CONNECT name <host>:<port>" when the client left the name to
                 the proxy, "CONNECT address <host>:<port>" when it sent an address.
"""
import argparse
import ctypes
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def end_with_parent():
    """In the child: it is killed when this script ends, however it ends."""
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def run_tinyproxy(log, refuse, login):
    folder = tempfile.mkdtemp(prefix="tinyproxy-")
    for _ in range(5):
        port = free_port()
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write(f'Port {port}\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n'
                    f'LogFile "{log}"\nLogLevel Info\nPidFile "{folder}/pid"\n' +
                    ("Allow 192.0.2.1\n" if refuse else "") +
                    ("BasicAuth %s %s\n" % tuple(login.split(":", 1)) if login else ""))
        proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        if wait_for(port):
            return proxy, port, folder
        proxy.kill()
        proxy.wait()
    shutil.rmtree(folder, ignore_errors=True)
    sys.exit("tinyproxy did not start")


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise ConnectionError("closed")
        data += piece
    return data


def pipe(a, b):
    try:
        while True:
            ready, _, _ = select.select([a, b], [], [], 60)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass
    finally:
        a.close()
        b.close()


def socks5_client(conn, log, lock):
    try:
        _, count = read_exact(conn, 2)
        read_exact(conn, count)
        conn.sendall(b"\x05\x00")
        _, command, _, kind = read_exact(conn, 4)
        if kind == 1:
            host, how = socket.inet_ntoa(read_exact(conn, 4)), "address"
        elif kind == 4:
            host, how = socket.inet_ntop(socket.AF_INET6, read_exact(conn, 16)), "address"
        else:
            host, how = read_exact(conn, read_exact(conn, 1)[0]).decode(), "name"
        (port,) = struct.unpack("!H", read_exact(conn, 2))
        with lock, open(log, "a") as f:
            f.write(f"CONNECT {how} {host}:{port}\n")
        if command != 1:
            conn.sendall(b"\x05\x07\x00\x01" + bytes(6))
            return conn.close()
        try:
            upstream = socket.create_connection((host, port), timeout=10)
        except OSError:
            conn.sendall(b"\x05\x05\x00\x01" + bytes(6))
            return conn.close()
        upstream.settimeout(None)
        conn.sendall(b"\x05\x00\x00\x01" + bytes(6))
        pipe(conn, upstream)
    except (OSError, ConnectionError, UnicodeDecodeError):
        conn.close()


def run_socks5(log):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(50)
    lock = threading.Lock()

    def serve():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=socks5_client, args=(conn, log, lock), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return server.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["http", "socks5"], required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--login")
    parser.add_argument("--until-ended", action="store_true")
    args = parser.parse_args()
    open(args.log, "a").close()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    proxy = folder = None
    if args.kind == "http":
        proxy, port, folder = run_tinyproxy(os.path.abspath(args.log), args.refuse, args.login)
    else:
        port = run_socks5(args.log)
    print(f"PORT {port}", flush=True)
    try:
        if args.until_ended:
            while True:
                signal.pause()
        sys.stdin.read()
    finally:
        if proxy:
            proxy.kill()
            proxy.wait()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
