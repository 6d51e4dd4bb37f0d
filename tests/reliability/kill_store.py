#!/usr/bin/env python3
"""Kills the real mudlex with SIGKILL at many moments while it replaces mudlex.dat, and checks
after each kill that the file holds exactly the old table or the new one, and that no temporary
file is left that a later run does not clean up.

The store takes well under a millisecond, so the system calls that make it up (fchmod, fsync,
linkat, rename) are each held up by strace's fault injection; the kills are spread evenly over
that stretched store, from the first of those calls to the last. Several trials run at once.

usage: kill_store.py --binary build/mudlex [--trials 200] [--jobs 8]
Prints the counts and exits non-zero when any file was neither the old table nor the new one.
"""
import concurrent.futures
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402

OLD = b"a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"
NEW = b"K\r\n0\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n"
# Every trial plays on the fixed field, whose first heart is far from the step up and back.
NEW_TABLES = (NEW,)
# Title key, sound off and speed 0, one step up and back onto the trail (a score of 0 beats
# every place), then the name: all typed at once, the game reads them from its type-ahead.
KEYS = b"x0\r0\r\x1b[A\x1b[BK\r"
DELAY_US = 15000
STORE_CALLS = ("fchmod", "fsync", "linkat", "rename", "renameat", "renameat2")


def spawn(binary, workdir, trace):
    """Starts mudlex under strace in a pseudo-terminal of 80x25; its pid, strace's pid, the pty."""
    cmd = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(STORE_CALLS),
           "-e", "inject=%s:delay_enter=%d" % (",".join(STORE_CALLS), DELAY_US), binary,
           *ptygame.FIXED_FIELD]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.environ["TERM"] = "xterm-256color"
        os.environ.pop("SDL_AUDIODRIVER", None)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execvp(cmd[0], cmd)
    return pid, fd


def game_pid(strace_pid, binary):
    """The traced mudlex: the child of strace that runs the binary (strace also forks short-lived
    children of its own at start-up)."""
    for _ in range(2000):
        try:
            with open("/proc/%d/task/%d/children" % (strace_pid, strace_pid)) as f:
                kids = [int(k) for k in f.read().split()]
            for kid in kids:
                try:
                    with open("/proc/%d/cmdline" % kid, "rb") as f:
                        if f.read().split(b"\0")[0] == binary.encode():
                            return kid
                except OSError:
                    pass
        except OSError:
            pass
        time.sleep(0.002)
    return None


def drain(fd, until, stop=None):
    """Reads what the game writes until the deadline (or until stop() holds)."""
    while time.monotonic() < until:
        if stop and stop():
            return True
        r, _, _ = select.select([fd], [], [], 0.002)
        if r:
            try:
                if not os.read(fd, 65536):
                    return False
            except OSError:
                return False
    return bool(stop and stop())


def store_started(trace):
    try:
        with open(trace) as f:
            return any(line.split("(")[0].split()[-1] in STORE_CALLS for line in f if "(" in line)
    except OSError:
        return False


def trial(binary, offset_ms):
    """One run killed `offset_ms` after its store began; what the file held afterwards."""
    work = tempfile.mkdtemp(prefix="mudlex-kill-")
    try:
        dat = os.path.join(work, "mudlex.dat")
        with open(dat, "wb") as f:
            f.write(OLD)
        trace = os.path.join(work, "trace.log")
        spid, fd = spawn(binary, work, trace)
        gpid = game_pid(spid, binary)
        os.write(fd, KEYS)
        began = drain(fd, time.monotonic() + 20, lambda: store_started(trace))
        if not began or gpid is None:
            os.kill(spid, signal.SIGKILL)
            return "no store", None
        # The first line shows up about as the first held-up call begins.
        drain(fd, time.monotonic() + offset_ms / 1000.0)
        os.kill(gpid, signal.SIGKILL)
        os.waitpid(spid, 0)
        os.close(fd)
        with open(dat, "rb") as f:
            got = f.read()
        temps = ptygame.temporaries(work)
        kind = "old" if got == OLD else "new" if got in NEW_TABLES else "other"
        if kind == "other":
            print("kill_store: neither table, after %.1f ms: %r" % (offset_ms, got),
                  file=sys.stderr)
        return kind, temps
    finally:
        shutil.rmtree(work, ignore_errors=True)


def later_run_cleans(binary):
    """A temporary file left by a killed run is removed by the next run's store."""
    work = tempfile.mkdtemp(prefix="mudlex-kill-")
    try:
        with open(os.path.join(work, "mudlex.dat"), "wb") as f:
            f.write(OLD)
        dead = subprocess.Popen(["true"])
        dead.wait()
        stale = os.path.join(work, ".mudlex.dat.%d.0" % dead.pid)
        with open(stale, "wb") as f:
            f.write(NEW[:5])
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = "xterm-256color"
            os.execv(binary, [binary, *ptygame.FIXED_FIELD])
        os.write(fd, KEYS)
        done = drain(fd, time.monotonic() + 20,
                     lambda: open(os.path.join(work, "mudlex.dat"), "rb").read() in NEW_TABLES)
        os.write(fd, b"\x1b")
        drain(fd, time.monotonic() + 2)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return done and not os.path.exists(stale)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = ptygame.arguments(trials=(200, "kills"), jobs=(8, "kills side by side"))
    binary = args.binary
    if shutil.which("strace") is None:
        print("kill_store: strace is not installed", file=sys.stderr)
        return 2
    # The store is five held-up calls long (fchmod, fsync, linkat, rename, and the fsync of the
    # directory); the kills are spread from the first call's start to a little beyond the last.
    span_ms = 6 * DELAY_US / 1000.0 + 10
    offsets = [span_ms * (i + random.random()) / args.trials for i in range(args.trials)]
    counts = {"old": 0, "new": 0, "other": 0, "no store": 0}
    temps_left = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for kind, temps in pool.map(lambda o: trial(binary, o), offsets):
            counts[kind] += 1
            temps_left += bool(temps)
    cleaned = later_run_cleans(binary)
    print("kill_store: %d trials over %.0f ms of store: %d old kept, %d new written, %d other, "
          "%d without a store; %d left a temporary file, which a later run %s"
          % (args.trials, span_ms, counts["old"], counts["new"], counts["other"],
             counts["no store"], temps_left, "removes" if cleaned else "does NOT remove"))
    ok = counts["other"] == 0 and counts["no store"] == 0 and cleaned
    ok = ok and counts["old"] > 0 and counts["new"] > 0
    print("%d passed, %d failed" % (args.trials - counts["other"] - counts["no store"],
                                    counts["other"] + counts["no store"]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
