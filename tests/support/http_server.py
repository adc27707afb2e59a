#!/usr/bin/env python3
"""Loopback HTTP server for the network tests.

Serves the files of one directory on 127.0.0.1 at a port the system picks, and prints that
port as the first line of stdout. Byte ranges are honoured (206 with Content-Range). The
first part of the path may choose a misbehaviour for that request; offsets are absolute
byte offsets into the file, so a reconnect that asks for a later range passes them by:

  /<file>                                   plain
  /throttle/<bytes_per_s>/<file>            deliver at about that rate
  /stall/<after_bytes>/<seconds>/<file>     once per path: the network stops for <seconds>
                                            (that connection and any new request of the
                                            path deliver nothing meanwhile), then goes on
  /cut/<after_bytes>/<file>                 stop for good at that offset, leaving the
                                            connection open; every later request of that
                                            path is accepted and never answered
  /reset/<after_bytes>/<file>               once per path: reset the connection (RST)
  /hang/<file>                              accept, read the request, never answer
  /slow/<seconds>/<file>                    answer only after <seconds>
  /flaky/<n>/<file>                         reset the connection (RST) without an answer
                                            for the path's first n requests, then plain
  /norange/<file>                           no byte ranges: every request gets the whole
                                            file (200, no Accept-Ranges), as some servers do
  /halfsize/<file>                          every answer is a 206 that declares the file
                                            half its real size (Content-Range total and
                                            lengths), as a server with a stale size does
  /garbage/<after_bytes>/<file>             from that offset on, every byte sent is
                                            garbage in place of the file's
  /to/<percent-encoded URL>                 302 redirect to that URL
  /switch/<n>/<URL a>/<URL b>               302 redirect to URL a for the path's first n
                                            requests, to URL b for later ones (both
                                            percent-encoded)
  /_log                                     one line per earlier request: path, User-Agent,
                                            Range, the body bytes sent so far, the
                                            wall-clock time it arrived (ms since the Unix
                                            epoch) and Cookie, tab-separated, each
                                            percent-encoded

With --schedule "S:BITS,S:BITS,..." every answer's body (of every path) is sent within one
budget shared by all connections: BITS per second from S seconds after the first request
on, each until the next (e.g. "0:5000000,12:600000,30:5000000").

With --rtt MS every answer stands for one over a link of that round-trip time: a new
connection waits one round trip before its request is read (the handshake the loopback makes
at once) and every answer one more before its first byte (the request's way there and the
answer's way back). Every request comes on a connection of its own.

With --tls CERT KEY it serves HTTPS instead (CERT may hold the chain after the server's
certificate); a client that refuses the certificate only ends its own connection.

The server ends by itself after --max-seconds, at stdin EOF, and on SIGTERM.
"""

import argparse
import os
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Bytes written per send; small enough that the misbehaviours hit close to their offsets.
CHUNK_BYTES = 16 * 1024
# Bytes per send under a --schedule budget: fine enough that connections share the link
# in turns of a few tens of milliseconds even at a few hundred kbit/s.
BUDGET_CHUNK_BYTES = 2048
# Granularity of the throttle and of the waits that watch for a closed client or shutdown.
TICK_SECONDS = 0.05

stopping = threading.Event()
state_lock = threading.Lock()
request_log = []        # [path, user agent, range, bytes sent, arrival ms, cookie] per
                        # request, in arrival order
fired_paths = set()     # one-shot misbehaviours (stall, reset) that have happened
cut_paths = set()       # paths that were cut: their later requests hang
stall_until = {}        # path -> monotonic time at which its stall window ends


def garbage(offset, length):
    """Bytes that stand in for the file's from `offset` on: the same on every request, and
    never a valid start of anything (no start codes, no box headers)."""
    return bytes((0xA5 ^ ((offset + i) * 131)) & 0xFF | 0x80 for i in range(length))


class Budget:
    """One sending budget for all connections, its rate following a schedule of
    (seconds after the first request, bits per second). Each chunk books the link for its
    own transmission time after those booked before it, and its sender waits that out."""

    def __init__(self, schedule):
        self.schedule = sorted(schedule)
        self.lock = threading.Lock()
        self.start = None
        self.booked_until = 0.0

    def begin(self):
        with self.lock:
            if self.start is None:
                self.start = time.monotonic()

    def rate_at(self, t):
        rate = self.schedule[0][1]
        for at, bits in self.schedule:
            if t >= at:
                rate = bits
        return max(1, rate)

    def send_time(self, nbytes):
        """Books nbytes and returns the monotonic time at which they have been sent."""
        with self.lock:
            now = time.monotonic()
            begin = max(now, self.booked_until)
            self.booked_until = begin + nbytes * 8.0 / self.rate_at(begin - self.start)
            return self.booked_until


budget = None           # a Budget with --schedule
rtt_seconds = 0         # --rtt, in seconds


def parse_schedule(text):
    points = []
    for item in text.split(","):
        at, _, bits = item.partition(":")
        points.append((float(at), int(bits)))
    return points


def wait_out_stall(path):
    """Holds the caller until the path's stall window, if one is open, has ended."""
    with state_lock:
        until = stall_until.get(path, 0)
    remaining = until - time.monotonic()
    if remaining > 0:
        stopping.wait(remaining)


class Behaviour:
    """What one request asks for, parsed from its path."""

    def __init__(self, kind, file, after=None, seconds=None, rate=None):
        self.kind = kind
        self.file = file
        self.after = after
        self.seconds = seconds
        self.rate = rate


def parse_behaviour(path):
    parts = path.lstrip("/").split("/")
    try:
        if parts[0] == "throttle" and len(parts) >= 3:
            return Behaviour("throttle", "/".join(parts[2:]), rate=max(1, int(parts[1])))
        if parts[0] == "stall" and len(parts) >= 4:
            return Behaviour("stall", "/".join(parts[3:]), after=int(parts[1]),
                             seconds=float(parts[2]))
        if parts[0] in ("cut", "reset") and len(parts) >= 3:
            return Behaviour(parts[0], "/".join(parts[2:]), after=int(parts[1]))
        if parts[0] == "garbage" and len(parts) >= 3:
            return Behaviour("garbage", "/".join(parts[2:]), after=int(parts[1]))
        if parts[0] == "slow" and len(parts) >= 3:
            return Behaviour("slow", "/".join(parts[2:]), seconds=float(parts[1]))
        if parts[0] == "flaky" and len(parts) >= 3:
            return Behaviour("flaky", "/".join(parts[2:]), after=int(parts[1]))
        if parts[0] in ("hang", "norange", "halfsize") and len(parts) >= 2:
            return Behaviour(parts[0], "/".join(parts[1:]))
        if parts[0] == "to" and len(parts) >= 2:
            return Behaviour("redirect", urllib.parse.unquote("/".join(parts[1:])))
        if parts[0] == "switch" and len(parts) == 4:
            return Behaviour("switch", urllib.parse.unquote(parts[2]), after=int(parts[1]),
                             rate=urllib.parse.unquote(parts[3]))
    except ValueError:
        return None
    return Behaviour("plain", "/".join(parts))


def parse_range(header, size):
    """Returns (start, end inclusive) or None for the whole file; raises ValueError."""
    if not header:
        return None
    unit, _, ranges = header.partition("=")
    if unit.strip() != "bytes" or "," in ranges:
        raise ValueError(header)
    first, _, last = ranges.strip().partition("-")
    if first == "":
        length = int(last)
        return (max(0, size - length), size - 1)
    start = int(first)
    end = int(last) if last else size - 1
    if start >= size or end < start:
        raise ValueError(header)
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet: the tests read /_log instead
        pass

    def setup(self):
        stopping.wait(rtt_seconds)  # the connection's handshake over the link
        # The TLS handshake runs here, on the request's own thread, so that a client that
        # stalls or refuses it holds up nobody else.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def do_GET(self):
        self.close_connection = True
        path = urllib.parse.urlsplit(self.path).path
        if path == "/_log":
            return self.send_log()
        if budget is not None:
            budget.begin()
        with state_lock:
            self.log_entry = [self.path, self.headers.get("User-Agent", ""),
                              self.headers.get("Range", ""), 0, int(time.time() * 1000),
                              self.headers.get("Cookie", "")]
            request_log.append(self.log_entry)
            was_cut = path in cut_paths
        stopping.wait(rtt_seconds)  # the request there and the answer back
        behaviour = parse_behaviour(path)
        if behaviour is None:
            return self.send_error(400)
        if behaviour.kind == "hang" or was_cut:
            return self.wait_for_client_close()
        if behaviour.kind == "slow":
            stopping.wait(behaviour.seconds)
        if behaviour.kind == "flaky":
            with state_lock:
                earlier = sum(1 for entry in request_log if entry[0] == self.path) - 1
            if earlier < behaviour.after:
                return self.reset_connection()
            behaviour.after = None
        if behaviour.kind == "switch":
            with state_lock:
                earlier = sum(1 for entry in request_log if entry[0] == self.path) - 1
            if earlier >= behaviour.after:
                behaviour.file = behaviour.rate
            behaviour.kind = "redirect"
        if behaviour.kind == "redirect":
            self.send_response(302)
            self.send_header("Location", behaviour.file)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_file(path, behaviour)

    def send_log(self):
        with state_lock:
            lines = ["\t".join(urllib.parse.quote(str(field), safe="") for field in entry)
                     for entry in request_log]
        body = "".join(line + "\n" for line in lines).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def resolve(self, file):
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, urllib.parse.unquote(file)))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return None
        return full

    def send_file(self, path, behaviour):
        # A request made while the network is down gets its answer once it is back.
        wait_out_stall(path)
        full = self.resolve(behaviour.file)
        if full is None:
            return self.send_error(404)
        size = os.path.getsize(full)
        if behaviour.kind == "halfsize":
            size //= 2
        ranges = behaviour.kind != "norange"
        try:
            byte_range = parse_range(self.headers.get("Range"), size) if ranges else None
            if byte_range is None and behaviour.kind == "halfsize":
                byte_range = (0, size - 1)
        except ValueError:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = byte_range if byte_range else (0, size - 1)
        self.send_response(206 if byte_range else 200)
        self.send_header("Content-Type", "application/octet-stream")
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if byte_range:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        with open(full, "rb") as f:
            f.seek(start)
            self.send_body(f, path, behaviour, start, end + 1)

    def send_body(self, f, path, behaviour, position, stop):
        chunk = CHUNK_BYTES
        if budget is not None:
            chunk = BUDGET_CHUNK_BYTES
        if behaviour.kind == "throttle":
            chunk = max(1, min(CHUNK_BYTES, int(behaviour.rate * TICK_SECONDS)))
        began = time.monotonic()
        sent = 0
        while position < stop and not stopping.is_set():
            limit = stop
            if behaviour.after is not None and position < behaviour.after:
                limit = min(stop, behaviour.after)
            data = f.read(min(chunk, limit - position))
            if not data:
                return
            if behaviour.kind == "garbage" and position >= behaviour.after:
                data = garbage(position, len(data))
            if budget is not None:
                done = budget.send_time(len(data))
                if stopping.wait(max(0.0, done - time.monotonic())):
                    return
            try:
                self.wfile.write(data)
            except OSError:
                return
            position += len(data)
            sent += len(data)
            with state_lock:
                self.log_entry[3] = sent
            if behaviour.kind == "throttle":
                ahead = sent / behaviour.rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)
            if behaviour.after is not None and position == behaviour.after:
                if not self.misbehave(path, behaviour):
                    return

    def misbehave(self, path, behaviour):
        """Acts at the behaviour's offset; returns whether to go on sending."""
        if behaviour.kind == "garbage":
            return True
        with state_lock:
            first = path not in fired_paths
            fired_paths.add(path)
            if behaviour.kind == "cut":
                cut_paths.add(path)
        if behaviour.kind == "cut":
            self.wait_for_client_close()
            return False
        if behaviour.kind == "stall" and first:
            with state_lock:
                stall_until[path] = time.monotonic() + behaviour.seconds
            wait_out_stall(path)
        if behaviour.kind == "reset" and first:
            self.reset_connection()
            return False
        return True

    def reset_connection(self):
        # Linger 0 makes close send RST instead of FIN; rfile holds a reference to the
        # socket, so close it first or the close would be deferred.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()

    def wait_for_client_close(self):
        conn = self.connection
        while not stopping.is_set():
            readable, _, _ = select.select([conn], [], [], TICK_SECONDS * 4)
            if not readable:
                continue
            try:
                if not conn.recv(4096):
                    return
            except OSError:
                return


class TlsServer(ThreadingHTTPServer):
    """HTTPS: accepted connections are wrapped, their handshake left to the handler."""

    def __init__(self, address, handler, cert, key):
        super().__init__(address, handler)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)

    def get_request(self):
        conn, address = self.socket.accept()
        return self.tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a refused certificate or a dropped client is what the TLS tests make


def main():
    parser = argparse.ArgumentParser(description="loopback HTTP server for tests")
    parser.add_argument("root", help="directory whose files are served")
    parser.add_argument("--max-seconds", type=float, default=600,
                        help="end after this long even if nobody stops the server")
    parser.add_argument("--schedule", help="one sending budget for all connections: "
                        "S:BITS,... (bits per second from S seconds after the first request)")
    parser.add_argument("--rtt", type=float, default=0, metavar="MS",
                        help="answer as over a link of this round-trip time")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="serve HTTPS with this certificate (PEM) and key")
    args = parser.parse_args()

    global budget, rtt_seconds
    rtt_seconds = args.rtt / 1000
    if args.schedule:
        budget = Budget(parse_schedule(args.schedule))
    if args.tls:
        server = TlsServer(("127.0.0.1", 0), Handler, args.tls[0], args.tls[1])
    else:
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # Handler threads may be held in a misbehaviour's wait; closing must never join them.
    server.block_on_close = False
    server.root = args.root
    print(server.server_address[1], flush=True)

    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def watch_stdin():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        stopping.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    stopping.wait(args.max_seconds)
    stopping.set()
    server.server_close()
    # The serving and handler threads may sit in waits; leave without finalising them
    # (the kernel closes their connections).
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
