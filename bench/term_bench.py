#!/usr/bin/env python3
# How lean the terminal front end is: the built mudlex (and bsd-games' worm beside it, when it
# is installed) in a pseudo-terminal of 80x25, measured from the outside. Run by hand:
#   python3 bench/term_bench.py [--binary build-release/mudlex] [--before other/mudlex]
#                               [--worm /usr/games/worm] [--callgrind]
"""Measures start-up time, bytes and write() calls per move, key-to-output latency, memory and
idle context switches of a terminal game in a pseudo-terminal of 80x25 (TERM=xterm-256color).

mudlex is measured with its 40-column screens on double-width lines (--cells wide) and as pairs
of terminal columns (--cells pairs), and with --cells auto, where it asks the terminal at start-up,
in a terminal that answers the question (as one that honours double-width lines) and in one that
never does. Per-move figures come from a zigzag RRRRDLLLLD from the
centre, 50 moves, sound off. Bytes and
latency are read on the terminal's side; write() calls are counted with strace when it is
installed (a second run of the same zigzag under `strace -f -y -e trace=write,writev`),
otherwise from the chunks that arrive per move (which can merge or split writes). With
--callgrind, the frame writer's instructions per move are counted by valgrind's callgrind: the
same zigzag run twice under it, with and without the moves, the difference divided by them."""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
QUIET_MOVE = 0.05   # seconds without output that end a move's answer
QUIET_SCREEN = 0.5  # seconds without output that end a screen
IDLE_SECONDS = 3.0

ARROWS = {"R": b"\x1b[C", "L": b"\x1b[D", "D": b"\x1b[B", "U": b"\x1b[A"}
VI_KEYS = {"R": b"l", "L": b"h", "D": b"j", "U": b"k"}


def zigzag(moves):
    return ("RRRRDLLLLD" * (moves // 10 + 1))[:moves]


class Pty:
    """A program on a fresh pseudo-terminal of 80x25 as its controlling terminal."""

    def __init__(self, argv, env, cwd, answers=False):
        self.answers = answers  # answer a cursor position report, as a terminal does
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.started = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(master)
                os.close(slave)
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.fd = master
        self.out = bytearray()

    def read_until_quiet(self, quiet, timeout=10.0, until=None):
        """Reads until `quiet` seconds pass without output (and `until` has been seen, if
        given). The chunks read, each with the time it came."""
        chunks = []
        deadline = time.perf_counter() + timeout
        seen = until is None
        while True:
            now = time.perf_counter()
            if now >= deadline:
                break
            wait = min(quiet, deadline - now)
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                if seen:
                    break
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            chunks.append((time.perf_counter(), data))
            self.out += data
            if self.answers and b"\x1b[6n" in data:
                # A terminal of 80 columns that honours double-width lines: the cursor sent
                # forward along the doubled second row stops at its 40th column.
                self.send(b"\x1b[2;40R")
            if not seen and until in self.out:
                seen = True
        return chunks

    def send(self, data):
        os.write(self.fd, data)
        return time.perf_counter()

    def end(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.perf_counter() + 3
        while time.perf_counter() < deadline:
            self.read_until_quiet(0.05, timeout=0.1)
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def proc_status(pid, tid=None):
    path = f"/proc/{pid}/status" if tid is None else f"/proc/{pid}/task/{tid}/status"
    fields = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
    except OSError:
        pass
    return fields


def switches(pid):
    """Context switches of the main thread, and of all threads by thread id."""
    def count(fields):
        return int(fields.get("voluntary_ctxt_switches", 0)) + int(
            fields.get("nonvoluntary_ctxt_switches", 0))
    per_thread = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            per_thread[tid] = count(proc_status(pid, tid))
    except OSError:
        pass
    return count(proc_status(pid)), per_thread


class Game:
    """How to drive one program to its first screen and into play."""

    def __init__(self, name, argv, env, keys, title_marker, into_play):
        self.name = name
        self.argv = argv
        self.env = env
        self.keys = keys
        self.title_marker = title_marker
        self.into_play = into_play


def mudlex_into_play(p):
    p.send(b"x")
    p.read_until_quiet(QUIET_SCREEN)
    p.send(b"0\r")  # sound off
    p.read_until_quiet(0.2)
    p.send(b"1\r")  # speed class 1
    p.read_until_quiet(QUIET_SCREEN)


def worm_into_play(p):
    pass  # the first screen is the play


def startup(game, workdir, env_extra=None, answers=False):
    """Seconds from exec to the last byte of the first complete screen, and the RSS then."""
    env = dict(game.env, **(env_extra or {}))
    p = Pty(game.argv, env, workdir, answers)
    chunks = p.read_until_quiet(QUIET_SCREEN, until=game.title_marker)
    took = chunks[-1][0] - p.started if chunks else float("nan")
    rss = proc_status(p.pid).get("VmRSS", "nan").split()[0]
    p.end()
    return took, float(rss)


def play(game, workdir, moves):
    """Bytes, chunks and latency per move; context switches over an idle wait afterwards."""
    p = Pty(game.argv, game.env, workdir)
    p.read_until_quiet(QUIET_SCREEN, until=game.title_marker)
    game.into_play(p)
    results = []
    sends = []
    for step in zigzag(moves):
        sends.append(time.time())  # before the key goes: the answer may come at once
        sent = p.send(game.keys[step])
        chunks = p.read_until_quiet(QUIET_MOVE, timeout=2)
        size = sum(len(d) for _, d in chunks)
        latency = (chunks[-1][0] - sent) if chunks else float("nan")
        results.append((step, size, len(chunks), latency))
    time.sleep(0.5)
    main0, threads0 = switches(p.pid)
    p.read_until_quiet(IDLE_SECONDS, timeout=IDLE_SECONDS + 1)
    main1, threads1 = switches(p.pid)
    common = set(threads0) & set(threads1)
    idle_main = main1 - main0
    idle_all = sum(threads1[t] - threads0[t] for t in common)
    p.end()
    return results, sends, (idle_main, idle_all, len(threads1))


def strace_writes(game, workdir, moves):
    """write() calls to the terminal per move, counted by strace. None without strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    log = os.path.join(workdir, "strace.log")
    traced = Game(game.name, [strace, "-f", "-qq", "-ttt", "-y", "-e", "trace=write,writev",
                              "-e", "signal=none", "-o", log] + game.argv,
                  game.env, game.keys, game.title_marker, game.into_play)
    _, sends, _ = play(traced, workdir, moves)
    counts = [0] * len(sends)
    # With -y a descriptor shows its file: any write to the terminal counts, whatever the fd.
    pattern = re.compile(r"^(?:\d+\s+)?(\d+\.\d+) (write|writev)\(\d+</dev/pts/")
    with open(log) as f:
        for line in f:
            m = pattern.match(line)
            if not m:
                continue
            t = float(m.group(1))
            for i in range(len(sends) - 1, -1, -1):
                if t >= sends[i]:
                    counts[i] += 1
                    break
    return counts


def median(values):
    return statistics.median(values) if values else float("nan")


def p90(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.9 * len(values)))] if values else float("nan")


def startups(games, runs):
    """The start-up of each (game, variants), taken in turns: the first run of each, then the
    second of each..., so that a machine whose load changes weighs on all of them alike. For each
    game, its variants' median times and RSS (which moves by a hundred kB or more from one run to
    the next, with the pages the kernel maps around those touched)."""
    found = [{} for _ in games]
    with tempfile.TemporaryDirectory(prefix="term-bench-") as workdir:
        for _ in range(runs):
            for (game, variants), got in zip(games, found):
                for label, extra, answers in variants:
                    took, rss = startup(game, workdir, extra, answers)
                    times, sizes = got.get(label, ([], []))
                    got[label] = (times + [took], sizes + [rss])
    return [{"start" + label: (median(times), median(sizes)) for label, (times, sizes) in got.items()}
            for got in found]


def measure(game, moves, row):
    with tempfile.TemporaryDirectory(prefix="term-bench-") as workdir:
        results, _, idle = play(game, workdir, moves)
        writes = strace_writes(game, workdir, moves)
    along = [r for r in results if r[0] in "LR"]
    between = [r for r in results if r[0] in "UD"]
    row["bytes"] = [(median([r[1] for r in g]), max(r[1] for r in g)) for g in (along, between)]
    if writes is not None:
        w_along = [w for w, r in zip(writes, results) if r[0] in "LR"]
        w_between = [w for w, r in zip(writes, results) if r[0] in "UD"]
        row["writes"] = [(median(g), max(g)) for g in (w_along, w_between)]
        row["writes_by"] = "strace"
    else:
        row["writes"] = [(median([r[2] for r in g]), max(r[2] for r in g))
                         for g in (along, between)]
        row["writes_by"] = "chunks read"
    lat = [r[3] * 1000 for r in results]
    row["latency"] = (median(lat), p90(lat))
    row["idle"] = idle
    return row


def callgrind_per_move(game, workdir, moves):
    """The frame writer's instructions per move, by callgrind; None without valgrind."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        return None
    totals = []
    for n in (0, moves):
        out = os.path.join(workdir, f"callgrind.{n}")
        traced = Game(game.name, [valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                                  "--toggle-collect=term::FrameWriter::frame*"] + game.argv,
                      game.env, game.keys, game.title_marker, game.into_play)
        p = Pty(traced.argv, traced.env, workdir)
        p.read_until_quiet(QUIET_SCREEN * 4, timeout=60, until=game.title_marker)
        game.into_play(p)
        p.read_until_quiet(QUIET_SCREEN * 2)
        for step in zigzag(n):
            p.send(game.keys[step])
            p.read_until_quiet(QUIET_MOVE * 4, timeout=5)
        p.end()
        total = 0
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total = int(line.split()[1])
        totals.append(total)
    return (totals[1] - totals[0]) / moves


def print_table(rows, variants):
    names = [name for name, _ in rows]
    width = max(14, *(len(n) + 2 for n in names))
    def line(label, cells):
        print(f"{label:<50}" + "".join(f"{c:>{width}}" for c in cells))
    line("", names)
    for label, _, _ in variants:
        key = "start" + label
        line(f"exec to first screen{label} (ms, median)",
             [f"{r[key][0] * 1000:.1f}" if key in r else "-" for _, r in rows])
        line(f"RSS at first screen{label} (kB, median)",
             [f"{r[key][1]:.0f}" if key in r else "-" for _, r in rows])
    for i, where in enumerate(("along a row", "between rows")):
        line(f"bytes per move {where} (median/max)",
             [f"{r['bytes'][i][0]:g}/{r['bytes'][i][1]:g}" for _, r in rows])
    for i, where in enumerate(("along a row", "between rows")):
        line(f"write() per move {where} (median/max)",
             [f"{r['writes'][i][0]:g}/{r['writes'][i][1]:g}" for _, r in rows])
    line("key to last byte (ms, median/p90)",
         [f"{r['latency'][0]:.3f}/{r['latency'][1]:.3f}" for _, r in rows])
    line(f"context switches, {IDLE_SECONDS:g} s idle, main thread",
         [str(r["idle"][0]) for _, r in rows])
    line(f"context switches, {IDLE_SECONDS:g} s idle, all threads",
         [f"{r['idle'][1]} ({r['idle'][2]} thr)" for _, r in rows])
    if any("callgrind" in r for _, r in rows):
        line("frame writer instructions per move (callgrind)",
             [f"{r['callgrind']:,.0f}" if r.get("callgrind") is not None else "-"
              for _, r in rows])
    print()
    for name, r in rows:
        print(f"{name}: write() calls counted by {r['writes_by']}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(here, "..", "build-release", "mudlex"))
    parser.add_argument("--before", help="another build of mudlex, measured beside it")
    parser.add_argument("--worm", default="/usr/games/worm")
    parser.add_argument("--callgrind", action="store_true",
                        help="count the frame writer's instructions per move with callgrind")
    parser.add_argument("--runs", type=int, default=15, help="start-ups to take the median of")
    parser.add_argument("--moves", type=int, default=50)
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"term_bench: no mudlex at {binary} (build it, or give --binary)")
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("SDL_AUDIODRIVER", None)
    env.pop("TMUX", None)

    plain = [("", None, False), (", SDL dummy audio", {"SDL_AUDIODRIVER": "dummy"}, False)]
    asking = [(", terminal answers", None, True), (", terminal silent", None, False)]
    variants = plain + asking
    builds = [("", binary)]
    if args.before:
        builds.insert(0, (" (before)", os.path.abspath(args.before)))
    # The 40-column screens both ways, chosen with --cells: on double-width lines and as pairs
    # of columns; and --cells auto, whose start-up asks the terminal.
    games = []
    for suffix, path in builds:
        for cells, starts in (("wide", plain), ("pairs", plain), ("auto", asking)):
            games.append((f"mudlex {cells}{suffix}",
                          Game("mudlex", [path, "--cells", cells], env, ARROWS, b"continue",
                               mudlex_into_play), starts))
    if os.access(args.worm, os.X_OK):
        games.append(("worm", Game("worm", [args.worm], env, VI_KEYS, b"Worm", worm_into_play),
                      [plain[0]] + asking))
    starts = startups([(game, variants) for _, game, variants in games], args.runs)
    rows = []
    with tempfile.TemporaryDirectory(prefix="term-bench-") as workdir:
        for (name, game, _), row in zip(games, starts):
            row = measure(game, args.moves, row)
            if args.callgrind and game.name == "mudlex" and "auto" not in name:
                row["callgrind"] = callgrind_per_move(game, workdir, args.moves)
            rows.append((name, row))
    print(f"{COLS}x{ROWS} pseudo-terminal, TERM=xterm-256color, zigzag RRRRDLLLLD of "
          f"{args.moves} moves, sound off\n")
    print_table(rows, variants)


if __name__ == "__main__":
    main()
