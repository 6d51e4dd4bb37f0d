#!/usr/bin/env python3
# How quickly the window front end starts and answers: the built mudlex --window on an Xvfb of
# its own, watched through the X server's DAMAGE extension. Run by hand:
#   python3 bench/window_bench.py [--binary build-release/mudlex]
"""Measures exec to the window's first complete frame (the title screen, drawn whole), the
memory then, key-to-frame latency in play, the cost of a whole frame (Alt+Enter to the full
screen and back), a flood of 10,000 keys with Alt+Enter among them, and wake-ups while the game
waits for a key, of mudlex --window under Xvfb (1280x1024x24, SDL_AUDIODRIVER=dummy), in the
VGA look (the default) beside the colour card's (--cga).

A frame is a change of the window's pixels as the X server's DAMAGE extension reports it; the
first complete frame is the last one before the window stays still for half a second (as the
terminal benchmark takes the last byte of the first screen). Keys are sent with XTEST, and a
key's latency runs from sending it to the last change it caused. The CPU a move (every thread's
run time over the moves, from /proc) is shown beside the floor's: bench/window_peer, an SDL
window of the same size that draws two cells again for each arrow key. A zigzag of 40 moves
costs a few milliseconds, which the machine's other work easily moves by a quarter: the game
and the floor each play it several times, one after the other, and the ratio is the median of
each pair's."""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUIET = 0.5          # seconds without a change that end a frame's drawing
IDLE_SECONDS = 3.0

# Xlib event types and masks.
CREATE_NOTIFY, MAP_NOTIFY = 16, 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
X_DAMAGE_REPORT_RAW_RECTANGLES = 0
X_DAMAGE_NOTIFY = 0


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def load(name):
    path = ctypes.util.find_library(name)
    if path is None:
        sys.exit(f"window_bench: lib{name} is not installed")
    return ctypes.CDLL(path)


class X:
    """A client of the display that sees every window made and every change of their pixels."""

    def __init__(self, display):
        self.x11 = load("X11")
        self.damage = load("Xdamage")
        self.xtst = load("Xtst")
        x = self.x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in ("XDefaultRootWindow", "XConnectionNumber", "XPending", "XFlush"):
            getattr(x, f).argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            sys.exit(f"window_bench: cannot open {display}")
        base, err = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(err)):
            sys.exit("window_bench: the X server has no DAMAGE extension")
        self.damage_notify = base.value + X_DAMAGE_NOTIFY
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)
        self.mapped = None  # time the first window was mapped
        self.changes = []   # times of pixel changes

    def pump(self, timeout):
        """Handles the events that come within `timeout` seconds; True if any did."""
        x = self.x11
        if not x.XPending(self.dpy):
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return False
        now = time.perf_counter()
        ev = XEvent()
        while x.XPending(self.dpy):
            x.XNextEvent(self.dpy, ctypes.byref(ev))
            raw = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(ctypes.c_ulong))
            if ev.type == CREATE_NOTIFY:
                # Watched from its creation, so that no drawing escapes; raw[5] is the window.
                self.damage.XDamageCreate(self.dpy, raw[5], X_DAMAGE_REPORT_RAW_RECTANGLES)
            elif ev.type == MAP_NOTIFY and self.mapped is None:
                self.mapped = now
            elif ev.type == self.damage_notify:
                self.changes.append(now)
        x.XFlush(self.dpy)
        return True

    def until_quiet(self, quiet=QUIET, timeout=15.0):
        """Handles events until the window has changed and then `quiet` seconds pass without
        a change."""
        start = time.perf_counter()
        count = len(self.changes)
        while time.perf_counter() < start + timeout:
            if len(self.changes) == count:
                self.pump(start + timeout - time.perf_counter())
                continue
            since = self.changes[-1]
            if not self.pump(max(0.0, since + quiet - time.perf_counter())) and \
                    time.perf_counter() >= since + quiet:
                return
        raise RuntimeError("the window did not change, or never stood still")

    def quiet_since(self, since, quiet, timeout):
        """Handles events until `quiet` seconds pass without a change, counted from `since` or
        from the last change after it: a window that had already caught up by then is still."""
        end = since + timeout
        while time.perf_counter() < end:
            last = max([since] + [t for t in self.changes[-1:] if t > since])
            left = last + quiet - time.perf_counter()
            if left <= 0:
                return
            self.pump(max(0.0, min(left, end - time.perf_counter())))
        raise RuntimeError("the window never stood still")

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        return time.perf_counter()


XK = {"k": 0x6B, "0": 0x30, "1": 0x31, "Return": 0xFF0D, "Left": 0xFF51, "Up": 0xFF52,
      "Right": 0xFF53, "Down": 0xFF54, "Alt_L": 0xFFE9, "F13": 0xFFCA}


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("window_bench: Xvfb did not start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if "ctxt_switches" in line:
                    total += int(line.split()[1])
    return total


def cpu_ns(pid):
    """Run time of all the process's threads so far, in nanoseconds."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Run:
    def __init__(self, binary, display, workdir, look=(), args=("--window",)):
        self.x = X(display)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([binary, *args, *look], cwd=workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def end(self):
        self.proc.terminate()
        self.proc.wait()


def startup(binary, display, workdir, look):
    """Seconds from exec to the window mapped, its first change and its first complete frame;
    the RSS then."""
    run = Run(binary, display, workdir, look)
    run.x.until_quiet()
    first = run.x.changes[0] - run.started
    complete = run.x.changes[-1] - run.started
    mapped = (run.x.mapped or float("nan")) - run.started
    rss = rss_kb(run.proc.pid)
    run.end()
    return mapped, first, complete, rss


def alt_enter(x):
    """Alt+Enter, as XTest presses it; the time it was sent."""
    dpy, fake = x.dpy, x.xtst.XTestFakeKeyEvent
    alt, ret = (x.x11.XKeysymToKeycode(dpy, XK[k]) for k in ("Alt_L", "Return"))
    for code, down in ((alt, 1), (ret, 1), (ret, 0), (alt, 0)):
        fake(dpy, code, down, 0)
    x.x11.XFlush(dpy)
    return time.perf_counter()


def to_play(x):
    """From the title to the playfield, sound off, speed class 1."""
    x.until_quiet()
    for k in ("k", "0", "Return", "1", "Return"):
        x.key(XK[k])
        settle(x, 0.1)
    x.until_quiet()


def whole_frames(binary, display, workdir, look, times=5):
    """Milliseconds from Alt+Enter to the last change of the window it made, to the full screen
    and back: each a whole frame scaled and sent, 1280x1024 and the window's own size."""
    run = Run(binary, display, workdir, look)
    to_play(run.x)
    costs = []
    for _ in range(times):
        for _ in range(2):
            sent = alt_enter(run.x)
            run.x.until_quiet(0.3, timeout=5)
            costs.append((run.x.changes[-1] - sent) * 1000)
    run.end()
    return costs


def flood(binary, display, workdir, look, count=10000):
    """A flood of `count` keys in play as fast as XTest sends them (letters, which bump, F13,
    which gives the game nothing, and Alt+Enter every 50th, an even number): seconds to send
    them, seconds from the last to the window's last change (the game caught up), the RSS
    before and after, in kB."""
    run = Run(binary, display, workdir, look)
    x = run.x
    to_play(x)
    before = rss_kb(run.proc.pid)
    dpy, fake = x.dpy, x.xtst.XTestFakeKeyEvent
    letters = [x.x11.XKeysymToKeycode(dpy, ord(c)) for c in "abcdefgijlnoqrstuvwxyz"]
    f13 = x.x11.XKeysymToKeycode(dpy, XK["F13"])
    start = time.perf_counter()
    toggles = 0
    for i in range(count):
        if i % 50 == 0:
            alt_enter(x)
            toggles += 1
        else:
            code = f13 if i % 7 == 0 and f13 else letters[i % len(letters)]
            fake(dpy, code, 1, 0)
            fake(dpy, code, 0, 0)
        if i % 100 == 0:
            x.x11.XFlush(dpy)
            x.pump(0)
    if toggles % 2:
        alt_enter(x)
    x.x11.XFlush(dpy)
    sent = time.perf_counter()
    x.quiet_since(sent, 1.0, timeout=300)
    caught = max(0.0, x.changes[-1] - sent)
    after = rss_kb(run.proc.pid)
    run.end()
    return sent - start, caught, before, after


def play(binary, display, workdir, moves, look):
    """Key-to-frame latencies along a zigzag, and context switches over idle waits."""
    run = Run(binary, display, workdir, look)
    x = run.x
    x.until_quiet()
    title_idle = idle(run)
    # The options screen shows the blinking cursor: it never stands still.
    x.key(XK["k"])
    settle(x, 0.3)
    options_idle = idle(run)
    for k in ("0", "Return", "1", "Return"):
        x.key(XK[k])
        settle(x, 0.1)
    x.until_quiet()
    latencies, cpu = zigzag(run, moves)
    play_idle = idle(run)
    run.end()
    return latencies, title_idle, options_idle, play_idle, cpu


def zigzag(run, moves):
    """Key-to-frame latencies of `moves` arrows along a zigzag, and the CPU a move (µs)."""
    x = run.x
    latencies = []
    cpu0 = cpu_ns(run.proc.pid)
    for step in ("RRRRDLLLLD" * (moves // 10 + 1))[:moves]:
        before = len(x.changes)
        sent = x.key(XK[{"R": "Right", "L": "Left", "D": "Down"}[step]])
        x.until_quiet(0.05, timeout=2)
        if len(x.changes) > before:
            latencies.append((x.changes[-1] - sent) * 1000)
    return latencies, (cpu_ns(run.proc.pid) - cpu0) / 1000 / moves


def game_play(binary, display, workdir, moves, look):
    """The CPU a move of the game along the zigzag, from the title straight to play."""
    run = Run(binary, display, workdir, look)
    to_play(run.x)
    _, cpu = zigzag(run, moves)
    run.end()
    return cpu


def peer_play(peer, display, workdir, moves, look):
    """The CPU a move of the floor, bench/window_peer, along the same zigzag."""
    run = Run(peer, display, workdir, look, args=())
    run.x.until_quiet()
    _, cpu = zigzag(run, moves)
    run.end()
    return cpu


def settle(x, seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        x.pump(end - time.perf_counter())


def idle(run):
    """Context switches and window changes over IDLE_SECONDS of waiting for a key."""
    s0, c0 = switches(run.proc.pid), len(run.x.changes)
    end = time.perf_counter() + IDLE_SECONDS
    while time.perf_counter() < end:
        run.x.pump(end - time.perf_counter())
    return switches(run.proc.pid) - s0, len(run.x.changes) - c0


LOOKS = (("VGA", ()), ("CGA", ("--cga",)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(here, "..", "build-release", "mudlex"))
    parser.add_argument("--runs", type=int, default=7, help="start-ups to take the median of")
    parser.add_argument("--moves", type=int, default=40)
    parser.add_argument("--flood", type=int, default=10000, help="keys in the flood")
    parser.add_argument("--plays", type=int, default=7,
                        help="zigzags of the game and of the floor, one after the other, for "
                        "the CPU a move")
    parser.add_argument("--peer", help="the floor's window (default: bench/window_peer beside "
                        "the binary)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    peer = os.path.abspath(args.peer or os.path.join(os.path.dirname(binary), "bench", "window_peer"))
    if not os.access(peer, os.X_OK):
        sys.exit(f"window_bench: no window_peer at {peer} (build it, or give --peer)")
    if not os.access(binary, os.X_OK):
        sys.exit(f"window_bench: no mudlex at {binary} (build it, or give --binary)")
    if shutil.which("Xvfb") is None:
        sys.exit("window_bench: Xvfb is not installed (scripts/setup installs it)")

    results = {}
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="window-bench-") as workdir:
            for name, look in LOOKS:
                starts = [startup(binary, xvfb.display, workdir, look) for _ in range(args.runs)]
                played = play(binary, xvfb.display, workdir, args.moves, look)
                frames = whole_frames(binary, xvfb.display, workdir, look)
                flooded = flood(binary, xvfb.display, workdir, look, args.flood)
                floors = [peer_play(peer, xvfb.display, workdir, args.moves, look)]
                games = [played[4]]
                for _ in range(args.plays - 1):
                    games.append(game_play(binary, xvfb.display, workdir, args.moves, look))
                    floors.append(peer_play(peer, xvfb.display, workdir, args.moves, look))
                results[name] = (starts, played, frames, flooded, floors, games)
    finally:
        xvfb.close()

    print(f"mudlex --window under Xvfb 1280x1024x24, {args.runs} start-ups, {args.moves} moves, "
          f"sound off; VGA (the default) beside CGA (--cga)\n")
    print(f"{'':<56}{'VGA':>12}{'CGA':>12}")

    def row(label, fmt):
        print(f"{label:<56}" + "".join(f"{fmt(results[n]):>12}" for n, _ in LOOKS))

    def med(i):
        return lambda r: f"{statistics.median(s[i] for s in r[0]) * 1000:.1f}"

    def p50_90(values):
        if not values:
            return "-"
        p90 = sorted(values)[min(len(values) - 1, int(0.9 * len(values)))]
        return f"{statistics.median(values):.2f}/{p90:.2f}"

    row("exec to window mapped (ms, median)", med(0))
    row("exec to first frame (ms, median)", med(1))
    row("exec to first complete frame (ms, median)", med(2))
    row("RSS at first complete frame (kB, median)",
        lambda r: f"{statistics.median(s[3] for s in r[0]):.0f}")
    row("key to last change in play (ms, median/p90)", lambda r: p50_90(r[1][0]))
    def ratios(r):
        return sorted(g / f for g, f in zip(r[5], r[4]))

    row(f"CPU a move in play (µs, median of {args.plays}): the game / two cells",
        lambda r: f"{statistics.median(r[5]):.0f}/{statistics.median(r[4]):.0f}")
    row("  the game's over the floor's, play by play: median",
        lambda r: f"{statistics.median(ratios(r)):.2f}x")
    row("  ... least and most", lambda r: f"{ratios(r)[0]:.2f}-{ratios(r)[-1]:.2f}")
    row("Alt+Enter to its whole frame (ms, median/p90)", lambda r: p50_90(r[2]))
    row(f"{args.flood} keys with Alt+Enter: sent in (s)", lambda r: f"{r[3][0]:.2f}")
    row("  caught up after the last key (ms)", lambda r: f"{r[3][1] * 1000:.0f}")
    row("  RSS before, after (kB)", lambda r: f"{r[3][2]},{r[3][3]}")
    row(f"{IDLE_SECONDS:g} s at the title: context switches, frames",
        lambda r: f"{r[1][1][0]}, {r[1][1][1]}")
    row(f"{IDLE_SECONDS:g} s at the options (cursor blinks): switches, frames",
        lambda r: f"{r[1][2][0]}, {r[1][2][1]}")
    row(f"{IDLE_SECONDS:g} s in play: context switches, frames",
        lambda r: f"{r[1][3][0]}, {r[1][3][1]}")


if __name__ == "__main__":
    main()
