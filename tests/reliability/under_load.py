#!/usr/bin/env python3
"""What many games side by side must never show, each program in a pseudo-terminal of its own:

1. Messages kept. With sound on the sound module opens on a thread of its own while the game
   goes on; the game's own messages still reach standard error, every run. As root a symbolic
   link in mudlex.dat's place: the defaults are shown and the reason is said, in every one of
   the runs, the module loading from the options on.
2. No chatter. The sound libraries' complaints about a missing device never reach the player's
   terminal or standard error: ALSA without a sound card, and a driver that does not exist.
3. A stored table is there. While a game stores, a reader reading mudlex.dat over and over
   sees the old table or the new one, never an empty or cut one; right after the game exits a
   read holds its name. In the temporary folder, on tmpfs (/dev/shm) and, as root, on an
   overlay mounted for the test.
4. The harness's own table writes (ptygame.put_table) show a reader no empty table either:
   whatever it opens holds as many bytes as its size says.

usage: under_load.py --binary build/mudlex [--runs 16] [--jobs 8]
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402
from ptygame import DOWN, ESC, HEART, LOST, NAME, OLD_TABLE, OPTIONS, SCORES  # noqa: E402
from ptygame import TITLE, UP, Game  # noqa: E402

REASON = "never followed as root"


def start(game, sound):
    """Title, the options with sound on or off, speed 0 (the congratulations without their
    pauses): the play field."""
    ok = game.wait_for(TITLE)
    game.send(b"x")
    ok = ok and game.wait_for(OPTIONS)
    mark = game.mark()
    game.send(b"%d\r0\r" % (1 if sound else 0))
    return ok and game.wait_for(HEART, since=mark)


def finish_game(game, name):
    """Up and Down end the game on its trail; `name` at the name entry, or "x" at the lost
    game; Esc on the high-score screen. Problems, empty when none."""
    mark = game.mark()
    game.keys(UP, DOWN, gap=0.0)
    end = game.wait_any([LOST, NAME], since=mark, timeout=30)
    if end is None:
        return ["the game did not end"]
    mark = game.mark()
    game.send(name.encode() + b"\r" if end == NAME else b"x")
    if not game.wait_for(SCORES, since=mark, timeout=30):
        return ["no high-score screen"]
    game.send(ESC)
    status = game.wait_exit(15)
    return [] if status == 1 else ["exit status %s, not 1" % status]


def run_game(binary, work, env, sound, name, table=None):
    """One game to its end; (problems, stderr, everything drawn)."""
    environment = dict(os.environ)
    environment.update(env)
    game = Game(binary, work, env=environment, table=table)
    try:
        if not start(game, sound):
            return ["the game did not reach play"], game.stderr(), game.text()
        problems = finish_game(game, name)
        return problems, game.stderr(), game.text()
    finally:
        game.close()


# ---- 1 and 2: standard error ----------------------------------------------------------------

def link_run(args):
    """As root, a link in the table's place, sound on (the module loads from the options on): a
    lost game over the defaults. Problems, empty when none."""
    binary, driver = args
    work = tempfile.mkdtemp(prefix="mudlex-load-link-")
    try:
        target = os.path.join(work, "target")
        with open(target, "wb") as f:
            f.write(OLD_TABLE)
        os.symlink(target, os.path.join(work, "mudlex.dat"))
        problems, err, drawn = run_game(binary, work, {"SDL_AUDIODRIVER": driver}, True, "Zed")
        if "Donaldduck" not in drawn:
            problems.append("the defaults were not shown")
        if REASON not in err:
            problems.append("the reason is missing from stderr: %r" % err)
        with open(target, "rb") as f:
            if f.read() != OLD_TABLE:
                problems.append("the link's target was written")
        return ["link, SDL_AUDIODRIVER=%s: %s" % (driver, p) for p in problems]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def quiet_run(args):
    """Sound on with no device behind the driver: the game's one line on stderr and nothing of
    the libraries there or on the screen. The table of low scores makes the game store a name, so the module loads
    from the options on and the congratulations play through it."""
    binary, driver = args
    work = tempfile.mkdtemp(prefix="mudlex-load-quiet-")
    try:
        problems, err, drawn = run_game(binary, work, {"SDL_AUDIODRIVER": driver}, True, "Zed",
                                        table=OLD_TABLE)
        # The one line the game says of the missing sound, and nothing of the libraries'.
        said = [line for line in err.splitlines() if line]
        if len(said) != 1 or not said[0].startswith("mudlex: sound was on, but none was played"):
            problems.append("stderr: %r" % err[:300])
        for chatter in ("ALSA", "PCM", "SDL"):
            if chatter in drawn:
                problems.append("%r on the screen" % chatter)
        return ["sound on, SDL_AUDIODRIVER=%s: %s" % (driver, p) for p in problems]
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- 3 and 4: a table read while and after it is stored --------------------------------------

class Reader:
    """Reads a file over and over on a thread of its own, as a second program would. What it
    saw that was no whole table: an empty read, fewer bytes than the open file's size, or bytes
    that are no table. (The size of the name taken before the open may be another file's: a
    rename may come between.)"""

    def __init__(self, path, valid=ptygame.valid_table):
        self.path, self.valid = path, valid
        self.reads, self.bad = 0, []
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            try:
                with open(self.path, "rb") as f:
                    size = os.fstat(f.fileno()).st_size
                    data = f.read()
            except FileNotFoundError:
                continue
            self.reads += 1
            if not data or len(data) != size or not self.valid(data):
                if len(self.bad) < 5:
                    self.bad.append((size, data[:60]))
                else:
                    self.bad.append(None)

    def stop(self):
        self.stopping = True
        self.thread.join()
        return self.bad


def store_run(args):
    """One game that stores its name into a table of low scores, a reader at the table the
    whole time; right after the game's exit the table must hold the name."""
    binary, base, index = args
    work = tempfile.mkdtemp(prefix="mudlex-load-store-", dir=base)
    name = "Zed%d" % index
    try:
        dat = os.path.join(work, "mudlex.dat")
        ptygame.put_table(dat, OLD_TABLE)
        reader = Reader(dat)
        try:
            problems, _, drawn = run_game(binary, work, {}, False, name)
        finally:
            bad = reader.stop()
        with open(dat, "rb") as f:
            after = f.read()
        if name not in drawn:
            problems.append("the high-score screen did not show %s" % name)
        if name.encode() not in after:
            problems.append("read right after the exit, the table has no %s: %r"
                            % (name, after[:80]))
        if bad:
            problems.append("the reader saw %d reads of no whole table of %d, first %s"
                            % (len(bad), reader.reads, [b for b in bad if b][:3]))
        return ["%s: %s" % (base, p) for p in problems]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def harness_writes():
    """ptygame.put_table, 2000 times between two tables, a reader at the file meanwhile.
    Problems, empty when none."""
    work = tempfile.mkdtemp(prefix="mudlex-load-put-")
    try:
        dat = os.path.join(work, "mudlex.dat")
        tables = (OLD_TABLE, b"Donald duck\r\n300\r\nMicky mouse\r\n200\r\nGoofy\r\n100\r\n")
        ptygame.put_table(dat, tables[0])
        reader = Reader(dat, valid=lambda data: data in tables)
        for i in range(2000):
            ptygame.put_table(dat, tables[i % 2])
        bad = reader.stop()
        if bad:
            return ["the harness's table writes showed a reader %d reads of no whole table (of "
                    "%d), first %s" % (len(bad), reader.reads, [b for b in bad if b][:3])]
        return []
    finally:
        shutil.rmtree(work, ignore_errors=True)


def overlay():
    """An overlay mounted in a fresh folder, as root; (its merged folder, its base), or None
    where it cannot be mounted."""
    if os.geteuid() != 0:
        return None
    base = tempfile.mkdtemp(prefix="mudlex-load-overlay-")
    for part in ("lower", "upper", "work", "merged"):
        os.mkdir(os.path.join(base, part))
    options = "lowerdir={0}/lower,upperdir={0}/upper,workdir={0}/work".format(base)
    done = subprocess.run(["mount", "-t", "overlay", "overlay", "-o", options,
                           os.path.join(base, "merged")], capture_output=True)
    if done.returncode != 0:
        shutil.rmtree(base, ignore_errors=True)
        return None
    return os.path.join(base, "merged"), base


def main():
    args = ptygame.arguments(runs=(16, "games of each kind"), jobs=(8, "games side by side"))
    binary = args.binary
    checks = []  # (what, problems)

    def side_by_side(what, fn, items):
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
            runs = list(pool.map(fn, items))
        bad = [r for r in runs if r]
        print("under_load: %s: %d of %d runs went wrong" % (what, len(bad), len(runs)),
              flush=True)
        checks.append((what, [p for r in bad for p in r]))

    if os.geteuid() == 0:
        side_by_side("as root, a link in the table's place, sound on", link_run,
                     [(binary, driver) for driver in ("dummy", "alsa")
                      for _ in range(args.runs // 2)])
    else:
        print("under_load: not root: the link's runs are left out")
    side_by_side("sound on without a device", quiet_run,
                 [(binary, driver) for driver in ("alsa", "mudlex-no-such-driver")
                  for _ in range(max(2, args.runs // 4))])
    folders = [tempfile.gettempdir()]
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        folders.append("/dev/shm")
    mounted = overlay()
    if mounted:
        folders.append(mounted[0])
    try:
        for folder in folders:
            side_by_side("a read while and right after a store, in %s" % folder, store_run,
                         [(binary, folder, i) for i in range(args.runs)])
    finally:
        if mounted:
            subprocess.run(["umount", mounted[0]])
            shutil.rmtree(mounted[1], ignore_errors=True)
    problems = harness_writes()
    print("under_load: the harness's own table writes: %s"
          % ("a reader saw only whole tables" if not problems else "; ".join(problems)))
    checks.append(("the harness's own table writes", problems))

    for what, problems in checks:
        for p in problems:
            print("FAILED: " + p)
    failed = sum(1 for _, problems in checks if problems)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
