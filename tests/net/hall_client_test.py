#!/usr/bin/env python3
"""The game's --hall against halls that fail, and once against a real mudlex-hall.

    hall_client_test.py --binary MUDLEX [--hall-binary MUDLEX_HALL]

Each case plays a whole game in a pseudo-terminal on the fixed field with --hall pointed at a
small fake server of its own (http.server): down, slow (10 s), 500, garbage, a 100 MB body with
and without its length, a redirect to another host, a refusal whose reason holds a terminal's
escape sequence, and an answer that enters the run. Whatever the hall does, the game ends as
always: the farewell is shown, mudlex.dat holds the name typed, the exit status is the game's
own (1), and stderr holds one line that says what became of the run, with no control byte in it.
Without libcurl (hidden in a mount namespace of its own, where the system allows one) --hall
stops before the game with status 2. Against the real server, a game that ate a heart is entered
with the score the game stored, --top lists it, and --replay watches it from the hall.
"""
import argparse
import concurrent.futures
import http.server
import os
import pwd
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "reliability"))
import ptygame  # noqa: E402
from ptygame import ESC, NAME, LOST, SCORES, Game  # noqa: E402

FAREWELL = "playingMUDLEX!"
RIGHT, DOWN, LEFT = b"\x1b[C", b"\x1b[B", b"\x1b[D"
HUGE = 100 << 20


class Fake(http.server.BaseHTTPRequestHandler):
    """Answers every request as the server's `mode` says, and keeps what was posted."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.seen.append((self.command, self.path, self.headers.get("Content-Type"), body))
        mode = self.server.mode
        try:
            if mode == "slow":
                time.sleep(10)
                self.answer(201, b'{"entries": []}')
            elif mode == "500":
                self.answer(500, b"Internal Server Error")
            elif mode == "garbage":
                self.answer(200 if self.command == "GET" else 201,
                            b"\x1b[2J\x1b]0;owned\x07<html>not the hall</html>")
            elif mode in ("huge", "huge_unsized"):
                self.send_response(201)
                self.send_header("Content-Type", "application/json")
                if mode == "huge":
                    self.send_header("Content-Length", str(HUGE))
                else:
                    self.send_header("Connection", "close")
                self.end_headers()
                chunk = b" " * (1 << 20)
                for _ in range(HUGE // len(chunk)):
                    self.wfile.write(chunk)
            elif mode == "redirect":
                self.send_response(307)
                self.send_header("Location", "http://elsewhere.invalid:8437/api/runs")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "moved" and not self.path.startswith("/moved/"):
                # The same host, elsewhere: followed, still a POST.
                self.send_response(307)
                self.send_header("Location", "/moved" + self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "refused":
                self.answer(422, b'{"error": "line 3: \\u001b[31mred\\u001b]0;title\\u0007"}')
            elif mode in ("entered", "moved", "tls"):
                self.answer(201, b'{"entries": [{"id": 7, "place": 2, "name": "Tester", '
                                 b'"score": 0, "moves": 2}]}')
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def self_signed(folder):
    """A certificate for 127.0.0.1 that nobody signed: (cert, key), or None without openssl."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not shutil.which("openssl"):
        return None
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def fake_server(mode):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fake)
    if mode == "tls":
        # An answer that would enter the run, behind a certificate that must not be believed.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*CERTIFICATE)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.mode = mode
    server.seen = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def play_one_game(game, name=b"Tester", eat=False):
    """Sound off, speed 0; with `eat` the first heart of the fixed field (15 right, 8 down from
    the creature's start) is eaten; then the creature turns back onto its trail, the name is
    typed, and Esc on the high-score screen ends the program. None, or what went wrong."""
    if not ptygame.play_to_key_wait(game):
        return "the game did not reach play"
    mark = game.mark()
    steps = [RIGHT] * 15 + [DOWN] * 8 if eat else []
    for n in range(0, len(steps), 5):
        game.keys(*steps[n:n + 5], gap=0.0)
        if not game.wait_read():
            return "the game stopped reading keys"
    game.keys(LEFT if eat else ptygame.UP, RIGHT if eat else DOWN, gap=0.0)
    end = game.wait_any([LOST, NAME], since=mark, timeout=10)
    if end is None:
        return "the game did not end"
    game.send(name + b"\r" if end == NAME else b"x")
    if not game.wait_for(SCORES, since=mark, timeout=10):
        return "no high-score screen"
    time.sleep(0.05)
    game.send(ESC)
    return None


def table_score(work, name):
    with open(os.path.join(work, "mudlex.dat"), "rb") as f:
        lines = f.read().split(b"\r\n")
    for n in range(0, 6, 2):
        if lines[n] == name:
            return int(lines[n + 1])
    return None


def one_line(stderr):
    """The single line of stderr, or None when there is not exactly one."""
    lines = stderr.splitlines()
    return lines[0] if len(lines) == 1 else None


# mode, hall address ("" for the fake's), through the environment, what stderr's line holds
CASES = [
    ("down", "http://127.0.0.1:%d" % closed_port(), False, "connect"),
    ("slow", "", False, "did not answer within 5 s"),
    ("500", "", False, "it answered 500"),
    ("garbage", "", False, "its answer is not JSON"),
    ("huge", "", False, "its answer is larger than 1 MiB"),
    ("huge_unsized", "", False, "its answer is larger than 1 MiB"),
    ("redirect", "", False, "redirected to another host (http://elsewhere.invalid:8437/api/runs)"),
    ("refused", "", False, "it answered 422: line 3: ?[31mred?]0;title?"),
    ("entered", "", True, "place 2 for Tester (0 points)"),
    ("moved", "", False, "place 2 for Tester (0 points)"),
    ("tls", "", False, "certificate"),
]
CERTIFICATE = self_signed(tempfile.mkdtemp(prefix="mudlex-hallc-tls-"))
if CERTIFICATE is None:
    CASES = [c for c in CASES if c[0] != "tls"]


def run_case(binary, case):
    mode, address, through_env, expected = case
    server = None if address else fake_server(mode)
    url = address or "%s://127.0.0.1:%d" % ("https" if mode == "tls" else "http",
                                            server.server_address[1])
    work = tempfile.mkdtemp(prefix="mudlex-hallc-")
    env = dict(os.environ)
    env.pop("MUDLEX_HALL", None)
    args = []
    if through_env:
        # With --record too: the file and what was sent are the same run.
        env["MUDLEX_HALL"] = url
        args = ["--record", "run.rec"]
    else:
        args = ["--hall", url]
    game = None
    problems = []
    try:
        game = Game(binary, work, args=args, table=ptygame.OLD_TABLE, env=env)
        trouble = play_one_game(game)
        if trouble:
            problems.append(trouble)
        status = game.wait_exit(30)
        if status != 1:
            problems.append("exit status %s, not the game's own 1" % status)
        if not game.wait_for(FAREWELL):
            problems.append("no farewell")
        if table_score(work, b"Tester") is None:
            problems.append("mudlex.dat does not hold the name typed")
        err = game.stderr()
        line = one_line(err)
        if line is None:
            problems.append("stderr is not one line: %r" % err[:300])
        elif expected not in line or not line.startswith("mudlex: "):
            problems.append("stderr %r does not say %r" % (line, expected))
        if any(ord(c) < 32 and c != "\n" for c in err):
            problems.append("stderr holds a control character: %r" % err[:300])
        if server is not None:
            posts = [s for s in server.seen if s[0] == "POST"]
            wanted = {"moved": ["/api/runs", "/moved/api/runs"], "tls": []}.get(mode, ["/api/runs"])
            if [p[1] for p in posts] != wanted:
                problems.append("submitted to %r, not %r" % ([p[1] for p in posts], wanted))
            elif posts and (posts[-1][2] != "text/plain" or posts[-1][3] != posts[0][3] or
                            not posts[0][3].startswith(b"mudlex-recording")):
                problems.append("the submission is not the run: %r" % (posts[0][:3],))
            elif through_env:
                with open(os.path.join(work, "run.rec"), "rb") as f:
                    if f.read() != posts[0][3]:
                        problems.append("the run sent is not the one --record wrote")
    finally:
        ptygame.clean_up(work, game)
        if server is not None:
            server.shutdown()
    return not problems, "%-13s %s" % (mode, "; ".join(problems) or "ok")


def command_line(binary):
    """The options refused before anything starts (status 2, one reason), and --replay of an
    address that gives no recording: status 2, the reason in one line, no control byte."""
    problems = []
    fake = fake_server("garbage")
    huge = fake_server("huge_unsized")
    work = tempfile.mkdtemp(prefix="mudlex-hallo-")
    url = "http://127.0.0.1:%d" % fake.server_address[1]
    rec = os.path.join(work, "r.rec")
    with open(rec, "w") as f:
        f.write("not a recording\n")
    env = dict(os.environ)
    env.pop("MUDLEX_HALL", None)
    cases = [
        (["--top"], env, "--top lists a hall"),
        (["--hall"], env, "--hall needs"),
        (["--hall", "ftp://example.org", "--top"], env, "--hall needs the hall's address"),
        (["--hall", "127.0.0.1:8437"], env, "--hall needs the hall's address"),
        (["--hall", url, "--replay", rec], env, "a replay is not sent"),
        # The environment's hall is for games played here: a replay goes on to read its file.
        (["--replay", rec], dict(env, MUDLEX_HALL=url), "not a mudlex recording"),
        (["--replay", url + "/api/runs/1"], env, "not a mudlex recording"),
        (["--replay", "http://127.0.0.1:%d/api/runs/1" % huge.server_address[1]], env,
         "larger than 16 MiB"),
        (["--replay", "http://127.0.0.1:%d/api/runs/1" % closed_port()], env, "connect"),
    ]
    try:
        for args, environment, says in cases:
            r = subprocess.run([binary, *args], capture_output=True, env=environment,
                               stdin=subprocess.DEVNULL, timeout=30)
            err = r.stderr.decode("utf-8", "replace")
            if r.returncode != 2 or says not in err or r.stdout:
                problems.append("%s: status %d, %r" % (" ".join(args), r.returncode, err[:200]))
            if any(b < 32 and b != 10 for b in r.stderr):
                problems.append("%s: a control byte on stderr: %r" % (" ".join(args), err[:200]))
    finally:
        fake.shutdown()
        huge.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return not problems, "options      %s" % ("; ".join(problems) or "ok")


def without_libcurl(binary):
    """--hall where libcurl.so.4 cannot be loaded: status 2 and why, before any game."""
    lib = "/usr/lib/x86_64-linux-gnu/libcurl.so.4"
    if not shutil.which("unshare") or not os.path.exists(lib):
        return True, "no libcurl  skipped (no unshare or no libcurl here)"
    r = subprocess.run(["unshare", "-m", "sh", "-c",
                        'mount --bind /dev/null "$0" && exec "$1" --hall http://127.0.0.1:1',
                        lib, binary], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if "mount" in r.stderr or "unshare" in r.stderr:
        return True, "no libcurl  skipped (no mount namespace here: %s)" % r.stderr.strip()
    ok = r.returncode == 2 and "needs libcurl" in r.stderr and r.stdout == ""
    return ok, "no libcurl   %s" % ("ok" if ok else "status %d, %r" % (r.returncode, r.stderr))


def real_hall(binary, hall_binary):
    """A game that ate a heart entered in a real mudlex-hall on SQLite, listed and watched."""
    work = tempfile.mkdtemp(prefix="mudlex-hallr-")
    hall = subprocess.Popen([hall_binary, "--db", os.path.join(work, "hall.sqlite"), "--listen",
                             "127.0.0.1:0", "--allow-root"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    problems = []
    game = watch = None
    try:
        url = "http://" + hall.stdout.readline().strip()
        game = Game(binary, work, args=["--hall", url], table=ptygame.OLD_TABLE)
        trouble = play_one_game(game, name=b"Heart", eat=True)
        if trouble:
            problems.append(trouble)
        status = game.wait_exit(30)
        score = table_score(work, b"Heart")
        line = one_line(game.stderr()) or game.stderr()
        if status != 1:
            problems.append("exit status %s" % status)
        if not score:
            problems.append("no score above 0 stored for the game: %r" % score)
        elif "place 1 for Heart (%d points)" % score not in line:
            problems.append("stderr %r does not give place 1 with %d points" % (line, score))
        top = subprocess.run([binary, "--hall", url, "--top"], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        rows = [r.split() for r in top.stdout.splitlines()]
        if top.returncode != 0 or ["1", "Heart", str(score)] not in [r[:3] for r in rows]:
            problems.append("--top does not list it: %r %r" % (top.stdout, top.stderr))
        # A game whose score does not enter the player's own table asks for no name: the hall
        # enters it under the player's login name.
        high = Game(binary, work, args=["--hall", url], stderr_name="high.txt",
                    table=b"X\r\n900\r\nY\r\n800\r\nZ\r\n700\r\n")
        try:
            trouble = play_one_game(high, eat=True)
            if trouble:
                problems.append("a game below the table: " + trouble)
            high.wait_exit(30)
            login = pwd.getpwuid(os.geteuid()).pw_name[:12]
            said = one_line(high.stderr()) or high.stderr()
            if "for %s (%d points)" % (login, score or 0) not in said:
                problems.append("a game below the table was not entered as %r: %r" % (login, said))
        finally:
            high.close()
        # Watched from the hall, the run plays to the same farewell.
        watch = Game(binary, work, args=["--replay", url + "/api/runs/1"],
                     stderr_name="watch.txt")
        if not watch.wait_for(FAREWELL, timeout=60):
            problems.append("the run watched from the hall did not reach the farewell: %r"
                            % watch.stderr())
        elif watch.wait_exit(10) != 1:
            problems.append("the replay did not end with the run's status")
    finally:
        ptygame.clean_up(work, game, watch)
        hall.terminate()
        hall.wait()
    return not problems, "real hall    %s" % ("; ".join(problems) or "ok (score %s)" % score)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--hall-binary")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    results = [command_line(binary), without_libcurl(binary)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
        results += list(pool.map(lambda c: run_case(binary, c), CASES))
    if args.hall_binary:
        results.append(real_hall(binary, os.path.abspath(args.hall_binary)))
    for _, line in results:
        print(line, flush=True)
    failed = sum(1 for ok, _ in results if not ok)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
