#!/usr/bin/env python3
"""Serves the built web page (scripts/build-web) on 127.0.0.1 and prints its address.

Only the page's own files are served, each with its content type: no directory listing, no
other file, no path outside the page.
"""
import argparse
import http.server
import os
import sys
import urllib.parse

# The page's files and their content types; nothing else is served.
FILES = {
    "index.html": "text/html; charset=utf-8",
    "mudlex.css": "text/css; charset=utf-8",
    "mudlex.js": "text/javascript; charset=utf-8",
    "mudlex-audio.js": "text/javascript; charset=utf-8",
    "mudlex-core.js": "text/javascript; charset=utf-8",
    "mudlex-core.wasm": "application/wasm",
}


def handler_for(root, quiet):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "mudlex"
        sys_version = ""

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

        def answer(self, with_body):
            path = urllib.parse.urlsplit(self.path).path
            name = "index.html" if path == "/" else path[1:]
            if name not in FILES:
                self.send_error(404, "Not a file of the page")
                return
            try:
                with open(os.path.join(root, name), "rb") as f:
                    body = f.read()
            except OSError:
                self.send_error(404, "Not built")
                return
            self.send_response(200)
            self.send_header("Content-Type", FILES[name])
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-cache")
            self.send_header("X-Content-Type-Options", "nosniff")
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def log_message(self, format, *args):
            if not quiet:
                super().log_message(format, *args)

    return Handler


def main():
    parser = argparse.ArgumentParser(description="Serve the MUDLEX web page on 127.0.0.1.")
    parser.add_argument("root", nargs="?", default="build-web", help="the built page's folder")
    parser.add_argument("--port", type=int, default=0, help="the port (default: a free one)")
    parser.add_argument("--quiet", action="store_true", help="do not log each request")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.root, "index.html")):
        print(f"mudlex: no built page in {args.root} (run scripts/build-web)", file=sys.stderr)
        return 1
    handler = handler_for(os.path.abspath(args.root), args.quiet)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    except OSError as e:
        print(f"mudlex: cannot serve on port {args.port}: {e.strerror}", file=sys.stderr)
        return 1
    print(f"mudlex: the page is at http://127.0.0.1:{server.server_port}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
