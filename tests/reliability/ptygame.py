"""The real mudlex in a pseudo-terminal of its own, for the reliability scripts: started with the
terminal as its controlling terminal (80x25, TERM=xterm-256color), its output read all the time
by a thread so that it never blocks on a full terminal, the screen's texts found in that output,
its memory and the terminal's modes read from outside.

With job_shell=True a small job-control shell (this file run as a program) stands between the
test and the game, as a login shell would: the game runs as a foreground job in a process group
of its own, so that SIGTSTP really stops it, and the shell takes the terminal back meanwhile.
"""
import argparse
import concurrent.futures
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

ROWS, COLS = 25, 80
# Control sequences, then blanks and line ends: what is left are the glyphs the game drew, in
# the order it drew them. The 40-column screen puts a blank after each glyph, so texts are
# looked for without their blanks.
_CONTROL = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()*+].|"
                      rb"\x1b[@-Z\\-_=>78]")
_BLANKS = re.compile(r"[\s\x00-\x1f]+")

# Low scores: a game of 0 points enters the table.
OLD_TABLE = b"a\r\n-3\r\nb\r\n-4\r\nc\r\n-5\r\n"

# Texts of the game's screens, as looked for in compact().
TITLE = "Pressanykeytocontinue"
OPTIONS = "SoundOnorOff"
HEART = "\u2665"
LOST = "Youlostthegame"
NAME = "Enteryourcoolname"
SCORES = "HitSpaceforNewgame"

UP, DOWN = b"\x1b[A", b"\x1b[B"
ESC = b"\x1b"


LOCK_FILE = ".mudlex.dat.lock"
# The field every run plays on: the clock's answer 9, whose first heart lies at (35, 20), far
# from the creature's first steps, so no run meets a heart by chance.
FIXED_FIELD = ("--seed", "9")


def temporaries(folder):
    """The temporary files a store left in a folder: its lock file stays by design."""
    return sorted(n for n in os.listdir(folder)
                  if n.startswith(".mudlex.dat.") and n != LOCK_FILE)


def put_table(path, data):
    """Sets the table at `path` to `data` as the game itself replaces it: a new file, then a
    rename over the old one. A reader (a game, or the test) sees the old table or the new one,
    never the moment between a truncation and the write, when the name holds no bytes."""
    part = "%s.put-%d" % (path, os.getpid())
    with open(part, "wb") as f:
        f.write(data)
    os.replace(part, path)


def compact(raw):
    """The glyphs in `raw`, without control sequences, blanks and line ends."""
    return _BLANKS.sub("", _CONTROL.sub(b"", raw).decode("utf-8", "replace"))


def exit_status(returncode):
    """A status as a shell gives it: 128 + n for a process ended by signal n."""
    return 128 - returncode if returncode < 0 else returncode


def valid_table(data):
    """True for a complete table as the game writes it: six lines, or seven after a store whose
    last repeats the fifth; CR LF ends; short names; scores as plain numbers, best first."""
    if not data.endswith(b"\r\n"):
        return False
    lines = data[:-2].split(b"\r\n")
    if len(lines) not in (6, 7) or (len(lines) == 7 and lines[6] != lines[4]):
        return False
    names, scores = lines[0:6:2], lines[1:6:2]
    if any(len(n) > 13 or b"\r" in n or b"\n" in n for n in names):
        return False
    if not all(re.fullmatch(rb"-?(0|[1-9][0-9]*)", s) for s in scores):
        return False
    values = [int(s) for s in scores]
    return values == sorted(values, reverse=True)


class Game:
    """One run of the program in a pseudo-terminal of its own."""

    def __init__(self, binary, workdir, args=(), job_shell=False, table=None, env=None,
                 locale="C.UTF-8", stderr_name="stderr.txt"):
        self.workdir = workdir
        if table is not None:
            put_table(os.path.join(workdir, "mudlex.dat"), table)
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.raw = bytearray()   # all output so far, from offset `dropped` on
        self.dropped = 0         # output bytes no longer kept
        self.total = 0           # output bytes read
        self.last_output = time.monotonic()
        self.lock = threading.Lock()
        self.stopping = False
        self.gone = False        # the terminal's other end is closed
        self.stderr_path = os.path.join(workdir, stderr_name)
        environment = dict(os.environ if env is None else env)
        environment["TERM"] = "xterm-256color"
        environment["LC_ALL"] = locale  # C.UTF-8: the glyphs the texts are looked for in
        # No sound device is needed: sound stays off in these runs.
        environment.setdefault("SDL_AUDIODRIVER", "dummy")
        field = FIXED_FIELD if "--replay" not in args else ()
        cmd = [os.path.abspath(binary), *field, *args]
        self.shell = None
        pass_fds = ()
        if job_shell:
            ctl_r, self.ctl = os.pipe()
            self.reports, rep_w = os.pipe()
            cmd = [sys.executable, os.path.abspath(__file__), "--job-shell", str(ctl_r),
                   str(rep_w), *cmd]
            pass_fds = (ctl_r, rep_w)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, stdin=self.slave, stdout=self.slave, stderr=err,
                                         cwd=workdir, env=environment, pass_fds=pass_fds,
                                         preexec_fn=controlling_terminal)
        self.pid = self.proc.pid
        if job_shell:
            os.close(ctl_r)
            os.close(rep_w)
            self.shell = self.proc
            self.pid = int(self.report(10).split()[1])
        os.set_blocking(self.master, False)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    # ---- output ------------------------------------------------------------------------------

    def _read(self):
        while not self.stopping:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.02)
            except (OSError, ValueError):
                return
            if not ready:
                continue
            try:
                data = os.read(self.master, 1 << 16)
            except BlockingIOError:
                continue
            except OSError:
                self.gone = True
                return
            if not data:
                self.gone = True
                return
            with self.lock:
                self.raw += data
                self.total += len(data)
                self.last_output = time.monotonic()
                if len(self.raw) > 8 << 20:  # a flood's echo: keep the last part only
                    cut = len(self.raw) - (4 << 20)
                    del self.raw[:cut]
                    self.dropped += cut

    def mark(self):
        """A position in the output, for wait_for(since=...)."""
        with self.lock:
            return self.dropped + len(self.raw)

    def text(self, since=0, end=None):
        """What was drawn between two marks, as compact() gives it."""
        with self.lock:
            start = max(0, since - self.dropped)
            stop = len(self.raw) if end is None else max(0, end - self.dropped)
            return compact(bytes(self.raw[start:stop]))

    def wait_for(self, what, timeout=10.0, since=0):
        """True once `what` (a text as compact() gives it) was drawn after `since`."""
        return self.wait_any([what], timeout, since) is not None

    def wait_any(self, texts, timeout=10.0, since=0):
        """The first of `texts` drawn after `since`, once one is; None when none came in time.
        Each look reads only what came since the last, with an overlap for a text cut in two."""
        until = time.monotonic() + timeout
        pos = since
        while True:
            ended = self.proc.poll() is not None
            if ended:
                time.sleep(0.05)  # the reader's last bytes
            end = self.mark()
            if end > pos or pos == since:
                seen = self.text(max(since, pos - 4096), end)
                found = [(seen.find(t), t) for t in texts if t in seen]
                if found:
                    return min(found)[1]
            pos = end
            if ended or time.monotonic() >= until:
                return None
            time.sleep(0.005)

    def wait_quiet(self, quiet=0.25, timeout=10.0):
        """Waits until no output has come for `quiet` seconds; False when it kept coming."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            with self.lock:
                idle = time.monotonic() - self.last_output
            if idle >= quiet or self.proc.poll() is not None:
                return True
            time.sleep(0.01)
        return False

    # ---- input -------------------------------------------------------------------------------

    def send(self, data, timeout=5.0):
        """Types `data`; False when the game did not take it in time."""
        view = memoryview(data)
        until = time.monotonic() + timeout
        while view:
            try:
                n = os.write(self.master, view)
                view = view[n:]
                continue
            except BlockingIOError:
                pass
            if time.monotonic() > until or self.ended():
                return False
            select.select([], [self.master], [], 0.01)
        return True

    def keys(self, *parts, gap=0.06):
        """Types each part with a gap after it (longer than the lone Esc's wait)."""
        for part in parts:
            self.send(part)
            time.sleep(gap)

    # ---- the process and its terminal ----------------------------------------------------------

    def rss_kb(self, field="VmRSS"):
        """Resident memory in kB: VmRSS, or RssAnon (the heap and stacks, without the program's
        own pages of code as they are read in) and the like, from /proc."""
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def state(self):
        """The game's process state letter (R, S, T for stopped, Z...), None once it is gone."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def unread(self):
        """Bytes typed that the game has not read yet: the terminal's input queue. Bytes on
        their way into that queue are not counted, so an empty queue is only an empty moment;
        see wait_read()."""
        buf = fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", buf)[0]

    def wait_read(self, timeout=30.0, steady=0.1, while_waiting=None):
        """Waits until the game has read everything typed: the input queue stays empty for
        `steady` seconds. False when it stopped reading."""
        until = time.monotonic() + timeout
        empty_since = None
        while time.monotonic() < until and not self.ended():
            if while_waiting:
                while_waiting()
            now = time.monotonic()
            if self.unread() > 0:
                empty_since = None
            elif empty_since is None:
                empty_since = now
            elif now - empty_since >= steady:
                return True
            time.sleep(0.005)
        return self.ended()

    def modes(self):
        return termios.tcgetattr(self.slave)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def ended(self):
        return self.proc.poll() is not None

    def wait_exit(self, timeout=10.0):
        """The game's exit status (128 + n after signal n); None when it is still running."""
        if self.shell is not None:
            line = self.report(timeout)
            if line is None:
                return None
            self.shell.wait(timeout=5)
            return int(line.split()[1])
        try:
            return exit_status(self.proc.wait(timeout=timeout))
        except subprocess.TimeoutExpired:
            return None

    def report(self, timeout):
        """The job shell's next line: "pid N", "stopped N" or "exited N"."""
        line = b""
        until = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            left = until - time.monotonic()
            if left <= 0 or not select.select([self.reports], [], [], left)[0]:
                return None
            byte = os.read(self.reports, 1)
            if not byte:
                return None
            line += byte
        return line.decode().strip()

    def resume(self):
        """fg: the job shell gives the game the terminal back and continues it."""
        os.write(self.ctl, b"fg\n")

    def hang_up(self):
        """Closes the terminal's other end under the game, as a closed terminal window does."""
        self.stopping = True
        self.reader.join()
        os.close(self.master)
        self.master = None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        if not self.ended():
            for pid in {self.pid, self.proc.pid}:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.proc.wait()
        self.stopping = True
        self.reader.join()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        if self.shell is not None:
            os.close(self.ctl)
            os.close(self.reports)


def play_to_key_wait(game):
    """From the start to the play field waiting for a key: title, sound off, speed 0."""
    ok = game.wait_for(TITLE)
    game.send(b"x")
    ok = ok and game.wait_for(OPTIONS)
    mark = game.mark()
    game.send(b"0\r0\r")
    return ok and game.wait_for(HEART, since=mark)


# ---- the job-control shell ------------------------------------------------------------------

def job_shell(ctl, rep, argv):
    """Runs argv as the terminal's foreground job; reports its stops and its end on `rep`, and
    continues it in the foreground when "fg" comes on `ctl`."""
    for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT,
                    signal.SIGQUIT):
            signal.signal(sig, signal.SIG_DFL)
        os.close(ctl)
        os.close(rep)
        os.execv(argv[0], argv)
    try:
        os.setpgid(pid, pid)
        os.tcsetpgrp(0, pid)
    except OSError:
        pass
    # A hang-up of the terminal reaches the shell; like a login shell it passes it on.
    signal.signal(signal.SIGHUP, lambda *_: os.killpg(pid, signal.SIGHUP))
    os.write(rep, b"pid %d\n" % pid)
    commands = os.fdopen(ctl, "rb", 0)
    while True:
        try:
            _, status = os.waitpid(pid, os.WUNTRACED)
        except InterruptedError:
            continue
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(rep, b"stopped %d\n" % os.WSTOPSIG(status))
            if commands.readline().strip() == b"fg":
                os.tcsetpgrp(0, pid)
                os.killpg(pid, signal.SIGCONT)
            continue
        code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
        os.write(rep, b"exited %d\n" % code)
        return 0


if __name__ == "__main__" and len(sys.argv) > 3 and sys.argv[1] == "--job-shell":
    sys.exit(job_shell(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]))


# ---- what every reliability run shares ---------------------------------------------------------

def arguments(**options):
    """The command line of a run: --binary (made absolute) and the run's own whole-number
    options, each given as name=(default, help)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    for name, (default, text) in options.items():
        ap.add_argument("--" + name.replace("_", "-"), type=int, default=default, help=text)
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    return args


def clean_up(work, *games):
    """Ends the games that were started and removes their folder."""
    for game in games:
        if game is not None:
            game.close()
    shutil.rmtree(work, ignore_errors=True)


def run_cases(cases, run, jobs):
    """Runs `run(case)` for every case, `jobs` at a time, printing each one's line as it comes;
    the closing count, and the exit status: 0 when every case passed."""
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for ok, line in pool.map(run, cases):
            print(line, flush=True)
            passed += ok
            failed += not ok
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1
