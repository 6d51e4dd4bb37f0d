#!/usr/bin/env python3
"""Serves the built web page (scripts/build-web) on 127.0.0.1 and prints its address.

Only the page's own regular files are served, each with its content type, to GET and HEAD over
HTTP/1.0 and 1.1 addressed to this host by name: no directory listing, no other file, no path
outside the page's folder, no symbolic link. A connection must send each request whole within
TIMEOUT and read each answer whole within TIMEOUT; at most PER_ADDRESS connections come from one
address and MAX_CONNECTIONS in all, and a newcomer from an address holding fewer takes the place
of one that waits or reads slowly (see Connections), so that clients that send nothing or read
nothing cannot shut others out.
"""
import argparse
import base64
import hashlib
import http.server
import os
import re
import socket
import stat
import sys
import threading
import time

# The page's files and their content types; nothing else is served.
FILES = {
    "index.html": "text/html; charset=utf-8",
    "mudlex.css": "text/css; charset=utf-8",
    "mudlex.js": "text/javascript; charset=utf-8",
    "mudlex-audio.js": "text/javascript; charset=utf-8",
    "mudlex-start.js": "text/javascript; charset=utf-8",
    "mudlex-core.wasm": "application/wasm",
}

# No file of the page comes near this; a larger one is not the page's.
MAX_FILE_BYTES = 16 * 1024 * 1024
# Seconds a connection has for its request to come whole (from its opening, or from its last
# answer), and for the client to read an answer whole. On loopback a browser reads the largest
# file (the program, some 125 KiB) in milliseconds, so this is ample even on a loaded machine,
# and it is as long as a client that reads a byte a second can hold a connection per answer.
TIMEOUT = 10
# The listen backlog, and the connections served at once.
BACKLOG = 128
MAX_CONNECTIONS = 64
# The connections a browser opens to one server (Chromium and Firefox alike).
BROWSER = 6
# The connections served at once to one client address: room for two browsers on the same
# machine with a few more each to start early, while one address cannot take more than a
# quarter of all.
PER_ADDRESS = 16

# What the page may do: its own scripts, styles and files; WebAssembly compiled from its own
# module; the audio worklet (a script of its own); blob: for the download link's table; no
# frames of other sites around it, no plug-ins, no forms, no base element.
def csp(script_hashes=(), hall=None):
    """The policy, with the hashes of the page's own inline scripts allowed beside its files,
    and the origin of the hall of fame it was built for, if any."""
    return "; ".join(
        [
            "default-src 'none'",
            " ".join(["script-src 'self' 'wasm-unsafe-eval'", *script_hashes]),
            "style-src 'self'",
            "img-src 'self' data:",
            " ".join(["connect-src 'self' blob:", *([hall] if hall else [])]),
            "base-uri 'none'",
            "form-action 'none'",
            "object-src 'none'",
            "frame-ancestors 'self'",
        ]
    )


# An inline script of the page: the one that starts fetching and compiling its program before
# anything else is read.
INLINE_SCRIPT = re.compile(rb"<script>(.*?)</script>", re.DOTALL)


# The hall of fame a page was built for (scripts/build-web --hall), an origin and nothing else.
HALL_META = re.compile(rb'<meta name="mudlex-hall" content="(https?://[A-Za-z0-9.-]+(?::[0-9]{1,5})?)">')


def hall_origin(html):
    """The origin of the hall `html` (bytes) names, or None."""
    m = HALL_META.search(html)
    return m.group(1).decode("ascii") if m else None


def inline_script_hashes(html):
    """The CSP source expressions of the inline scripts in `html` (bytes)."""
    return [
        "'sha256-" + base64.b64encode(hashlib.sha256(body).digest()).decode("ascii") + "'"
        for body in INLINE_SCRIPT.findall(html)
    ]


HEADERS = [
    ("X-Content-Type-Options", "nosniff"),
    ("X-Frame-Options", "SAMEORIGIN"),
    ("Referrer-Policy", "no-referrer"),
]


class Connections:
    """The open connections, each waiting for its request (idle) or being answered (busy), by
    the client address each came from, and the deadline of each: a connection that has not had
    its request whole (request line and headers) within `timeout` of its opening or of its last
    answer, or not read its answer whole within `timeout` of its start, is shut down by a thread
    of their own.

    At most `per_address` come from one address, at most `limit` in all. When an address has
    its share, its own connection that has waited longest for a request makes room, or none
    does. When all `limit` are open, a newcomer takes the place of one at the address holding
    the most connections if that address holds two or more beyond the newcomer's (its
    connection that has waited longest for a request, or failing that the one longest in its
    answer if that address holds more than a browser opens), else of the one that has waited
    longest for a request at an address holding more than the newcomer's; so that clients at a
    few addresses that send nothing, or read nothing, cannot keep out a client at another, and
    the answers to one browser are never cut off for another client."""

    def __init__(self, limit, per_address, timeout):
        self.limit = limit
        self.per_address = per_address
        self.timeout = timeout
        self.changed = threading.Condition()
        self.open = {}  # socket -> Connection
        self.at = {}  # address -> {Connection}
        self.reaper = threading.Thread(target=self._reap, daemon=True)
        self.reaper.start()

    class Connection:
        __slots__ = ("sock", "address", "busy", "since")

        def __init__(self, sock, address):
            self.sock = sock
            self.address = address
            self.busy = False
            self.since = time.monotonic()

    def admit(self, sock, address):
        """Makes room for `sock` from `address`; False when there is none to be made."""
        with self.changed:
            own = self.at.get(address, ())
            if len(own) >= self.per_address:
                waiting = [c for c in own if not c.busy]
                if not waiting:
                    return False
                self._drop(min(waiting, key=lambda c: c.since))
            elif len(self.open) >= self.limit:
                giving = self._to_give_way(len(own))
                if giving is None:
                    return False
                self._drop(giving)
            connection = self.Connection(sock, address)
            self.open[sock] = connection
            self.at.setdefault(address, set()).add(connection)
            if len(self.open) == 1:
                self.changed.notify()  # the reaper waits for a first connection
            return True

    def _to_give_way(self, newcomers):
        """The connection that makes room for one at an address holding `newcomers`, or None."""
        most = max(self.at.values(), key=len)
        if len(most) >= newcomers + 2:
            waiting = [c for c in most if not c.busy]
            if waiting:
                return min(waiting, key=lambda c: c.since)
            # Never an answer of an address that holds no more than one browser does.
            if len(most) > BROWSER:
                return min(most, key=lambda c: c.since)
        waiting = [
            c
            for group in self.at.values()
            if len(group) > newcomers
            for c in group
            if not c.busy
        ]
        return min(waiting, key=lambda c: c.since) if waiting else None

    def _drop(self, connection):
        del self.open[connection.sock]
        group = self.at[connection.address]
        group.discard(connection)
        if not group:
            del self.at[connection.address]
        try:
            # Its thread wakes up to an error or to an end of input, and ends.
            connection.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _reap(self):
        with self.changed:
            while True:
                now = time.monotonic()
                for connection in [c for c in self.open.values() if c.since + self.timeout <= now]:
                    self._drop(connection)
                if self.open:
                    first = min(c.since for c in self.open.values())
                    # A deadline set later is never earlier than this one.
                    self.changed.wait(first + self.timeout - now)
                else:
                    self.changed.wait()

    def _set(self, sock, busy):
        connection = self.open.get(sock)
        if connection is None:
            return False
        connection.busy = busy
        connection.since = time.monotonic()
        return True

    def set_idle(self, sock):
        with self.changed:
            self._set(sock, False)

    def set_busy(self, sock):
        """False when the connection was already made to give way, or ran out of time."""
        with self.changed:
            return self._set(sock, True)

    def forget(self, sock):
        with self.changed:
            connection = self.open.pop(sock, None)
            if connection is not None:
                group = self.at[connection.address]
                group.discard(connection)
                if not group:
                    del self.at[connection.address]


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = BACKLOG
    daemon_threads = True

    def __init__(self, address, handler, root_fd, port_names, timeout=TIMEOUT):
        self.root_fd = root_fd
        self.connections = Connections(MAX_CONNECTIONS, PER_ADDRESS, timeout)
        self.port_names = port_names  # filled in once the port is known
        super().__init__(address, handler)

    def verify_request(self, request, client_address):
        if self.connections.admit(request, client_address[0]):
            return True
        try:
            request.setblocking(False)
            request.send(b"HTTP/1.0 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass
        return False

    def handle_error(self, request, client_address):
        # A client that went away or timed out is not worth a traceback.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)

    def shutdown_request(self, request):
        self.connections.forget(request)
        super().shutdown_request(request)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "mudlex"
    sys_version = ""
    protocol_version = "HTTP/1.1"
    default_request_version = "HTTP/1.0"  # so that every refusal has a status line
    timeout = TIMEOUT
    quiet = False
    # The headers and the body go out in separate writes: without this, a kept-alive
    # connection waits for the client's delayed acknowledgement (tens of ms) between them.
    disable_nagle_algorithm = True

    # ---- one request ------------------------------------------------------------------------
    def handle_one_request(self):
        self.script_hashes = []
        self.hall = None
        self.server.connections.set_idle(self.connection)
        try:
            super().handle_one_request()
        except (TimeoutError, ConnectionError):
            self.close_connection = True

    def parse_request(self):
        # The version first, before any header is read: HTTP/0.9 (no version) and versions
        # other than 1.0 and 1.1 are refused at once, in HTTP/1.0.
        self.requestline = str(self.raw_requestline, "iso-8859-1").rstrip("\r\n")
        self.command = None
        words = self.requestline.split()
        if len(words) == 2 or (len(words) == 3 and words[2] not in ("HTTP/1.0", "HTTP/1.1")):
            self.request_version = "HTTP/1.0"
            self.send_error(505, "Only HTTP/1.0 and HTTP/1.1")
            return False
        if not super().parse_request():
            return False
        if not self.server.connections.set_busy(self.connection):
            self.close_connection = True  # it had to make room while its headers came
            return False
        host = (self.headers.get("Host") or "").strip().lower()
        if host not in self.server.port_names:
            self.close_connection = True
            self.send_error(421, "Not this server's name (use 127.0.0.1 or localhost)")
            return False
        return True

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        target = self.path
        if not target.startswith("/"):
            self.send_error(400, "Not a path")
            return
        path = target.split("?", 1)[0]
        name = "index.html" if path == "/" else path[1:]
        if name not in FILES:
            self.send_error(404, "Not a file of the page")
            return
        got = self.read_file(name)
        if got is None:
            self.send_error(404, "Not built")
            return
        body, info = got
        self.script_hashes = inline_script_hashes(body) if name == "index.html" else []
        self.hall = hall_origin(body) if name == "index.html" else None
        # Every load asks again (no-cache), and an unchanged file is not sent again: the browser
        # keeps its copy, and the compiled program with it.
        tag = f'"{info.st_size:x}-{info.st_mtime_ns:x}"'
        asked = [t.strip() for t in (self.headers.get("If-None-Match") or "").split(",")]
        if tag in asked or "*" in asked:
            self.send_response(304)
            self.send_header("ETag", tag)
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", FILES[name])
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", tag)
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def read_file(self, name):
        """The bytes and the status of the regular file `name` in the page's folder, never
        through a link."""
        flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)
        try:
            fd = os.open(name, flags, dir_fd=self.server.root_fd)
        except OSError:
            return None
        try:
            info = os.fstat(fd)
            if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_FILE_BYTES:
                return None
            chunks = []
            left = MAX_FILE_BYTES + 1
            while left > 0:
                chunk = os.read(fd, min(left, 1 << 16))
                if not chunk:
                    break
                chunks.append(chunk)
                left -= len(chunk)
            body = b"".join(chunks)
            return (body, info) if len(body) <= MAX_FILE_BYTES else None
        except OSError:
            return None
        finally:
            os.close(fd)

    # ---- every answer ---------------------------------------------------------------------------
    script_hashes = []
    hall = None

    def end_headers(self):
        self.send_header("Content-Security-Policy", csp(self.script_hashes, self.hall))
        for key, value in HEADERS:
            self.send_header(key, value)
        super().end_headers()

    def send_error(self, code, message=None, explain=None):
        self.close_connection = True
        super().send_error(code, message, explain)

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description="Serve the MUDLEX web page on 127.0.0.1.")
    parser.add_argument("root", nargs="?", default="build-web", help="the built page's folder")
    parser.add_argument("--port", type=int, default=0, help="the port (default: a free one)")
    parser.add_argument("--quiet", action="store_true", help="do not log each request")
    parser.add_argument(
        "--timeout",
        type=float,
        default=TIMEOUT,
        help=f"seconds a connection has to send a request whole or to read an answer whole "
        f"(default: {TIMEOUT})",
    )
    parser.add_argument(
        "--headers",
        action="store_true",
        help="print the headers sent with the page (for another web server) and exit",
    )
    args = parser.parse_args()
    if args.headers:
        try:
            with open(os.path.join(args.root, "index.html"), "rb") as page:
                html = page.read(MAX_FILE_BYTES)
        except OSError:
            print(f"mudlex: no built page in {args.root} (run scripts/build-web)", file=sys.stderr)
            return 1
        policy = csp(inline_script_hashes(html), hall_origin(html))
        for key, value in [("Content-Security-Policy", policy), *HEADERS]:
            print(f"{key}: {value}")
        return 0
    try:
        root_fd = os.open(args.root, os.O_RDONLY | os.O_DIRECTORY | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        root_fd = None
    if root_fd is None or not os.path.isfile(os.path.join(args.root, "index.html")):
        print(f"mudlex: no built page in {args.root} (run scripts/build-web)", file=sys.stderr)
        return 1
    Handler.quiet = args.quiet
    Handler.timeout = args.timeout
    names = set()
    try:
        server = Server(("127.0.0.1", args.port), Handler, root_fd, names, args.timeout)
    except OSError as e:
        print(f"mudlex: cannot serve on port {args.port}: {e.strerror}", file=sys.stderr)
        return 1
    port = server.server_port
    for host in ("127.0.0.1", "localhost"):
        names.add(f"{host}:{port}")
        if port == 80:
            names.add(host)
    print(f"mudlex: the page is at http://127.0.0.1:{port}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
