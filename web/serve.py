#!/usr/bin/env python3
"""Serves the built web page (scripts/build-web) on 127.0.0.1 and prints its address.

Only the page's own regular files are served, each with its content type, to GET and HEAD over
HTTP/1.0 and 1.1 addressed to this host by name: no directory listing, no other file, no path
outside the page's folder, no symbolic link. Every connection has a timeout, and at most
MAX_CONNECTIONS are open at once; when that many are open, the one that has waited longest for
its request makes room for a new one, so clients that send nothing cannot shut others out.
"""
import argparse
import base64
import hashlib
import http.server
import os
import re
import stat
import sys
import threading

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
# Seconds a connection may stay silent (waiting for a request, or for the client to read).
TIMEOUT = 10
# The listen backlog, and the connections served at once.
BACKLOG = 128
MAX_CONNECTIONS = 64

# What the page may do: its own scripts, styles and files; WebAssembly compiled from its own
# module; the audio worklet (a script of its own); blob: for the download link's table; no
# frames of other sites around it, no plug-ins, no forms, no base element.
def csp(script_hashes=()):
    """The policy, with the hashes of the page's own inline scripts allowed beside its files."""
    return "; ".join(
        [
            "default-src 'none'",
            " ".join(["script-src 'self' 'wasm-unsafe-eval'", *script_hashes]),
            "style-src 'self'",
            "img-src 'self' data:",
            "connect-src 'self' blob:",
            "base-uri 'none'",
            "form-action 'none'",
            "object-src 'none'",
            "frame-ancestors 'self'",
        ]
    )


# An inline script of the page: the one that starts fetching and compiling its program before
# anything else is read.
INLINE_SCRIPT = re.compile(rb"<script>(.*?)</script>", re.DOTALL)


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
    """The open connections, each waiting for a request (idle) or being answered."""

    def __init__(self, limit):
        self.limit = limit
        self.lock = threading.Lock()
        self.idle = {}  # socket -> the order in which it became idle
        self.busy = set()
        self.counter = 0

    def admit(self, sock):
        """Makes room for `sock`; False when every open connection is being answered."""
        with self.lock:
            if len(self.idle) + len(self.busy) >= self.limit:
                if not self.idle:
                    return False
                oldest = min(self.idle, key=self.idle.get)
                del self.idle[oldest]
                try:
                    oldest.shutdown(2)  # its thread wakes up to an end of input and ends
                except OSError:
                    pass
            self._set_idle(sock)
            return True

    def _set_idle(self, sock):
        self.busy.discard(sock)
        self.counter += 1
        self.idle[sock] = self.counter

    def set_idle(self, sock):
        with self.lock:
            if sock in self.idle or sock in self.busy:
                self._set_idle(sock)

    def set_busy(self, sock):
        """False when the connection was already made to give way."""
        with self.lock:
            if sock not in self.idle:
                return False
            del self.idle[sock]
            self.busy.add(sock)
            return True

    def forget(self, sock):
        with self.lock:
            self.idle.pop(sock, None)
            self.busy.discard(sock)


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = BACKLOG
    daemon_threads = True

    def __init__(self, address, handler, root_fd, port_names):
        self.root_fd = root_fd
        self.connections = Connections(MAX_CONNECTIONS)
        self.port_names = port_names  # filled in once the port is known
        super().__init__(address, handler)

    def verify_request(self, request, client_address):
        if self.connections.admit(request):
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

    def end_headers(self):
        self.send_header("Content-Security-Policy", csp(self.script_hashes))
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
        help=f"seconds a connection may stay silent (default: {TIMEOUT})",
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
                hashes = inline_script_hashes(page.read(MAX_FILE_BYTES))
        except OSError:
            print(f"mudlex: no built page in {args.root} (run scripts/build-web)", file=sys.stderr)
            return 1
        for key, value in [("Content-Security-Policy", csp(hashes)), *HEADERS]:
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
        server = Server(("127.0.0.1", args.port), Handler, root_fd, names)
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
