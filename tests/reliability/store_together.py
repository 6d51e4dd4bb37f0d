#!/usr/bin/env python3
"""Real games of mudlex that end at the same moment in one folder, each in a pseudo-terminal of
its own: 2 and then 5 programs start together over a table of low scores, each ends its game at
once (a score of 0 beats every place), and when all of them ask for a name the names are typed
into all of them within a millisecond or two, so that their stores meet. Afterwards mudlex.dat
must hold every name that belongs there: both of two, and three of five, the scores being
equal, with the two left out told that their score no longer entered. Each program's
high-score screen must show the table as it stored it.

As root, one more trial: a symbolic link in mudlex.dat's place is not followed. The game shows
the default table, says why after the game, and neither the link nor its target changes.

usage: store_together.py --binary build/mudlex [--trials 10] [--jobs 6]
Prints each trial's figures and exits non-zero when any score was lost.
"""
import concurrent.futures
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402
from ptygame import DOWN, ESC, LOST, NAME, OLD_TABLE, SCORES, UP, Game  # noqa: E402

NO_LONGER = "no longer entered"


def table_names(data):
    """The three (name, score) places of a table as the game writes it."""
    lines = data.split(b"\r\n")
    return [(lines[i].decode("latin-1"), int(lines[i + 1])) for i in (0, 2, 4)]


def together(games, step):
    """Runs step(game) for every game at once, in threads; their results in order."""
    results = [None] * len(games)

    def run(i):
        results[i] = step(games[i])

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(games))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def to_name_entry(game):
    """Title, options, then Up and Down: the game ends on its trail with 0 points."""
    if not ptygame.play_to_key_wait(game):
        return False
    mark = game.mark()
    game.keys(UP, DOWN, gap=0.0)
    return game.wait_any([LOST, NAME], since=mark, timeout=20) == NAME


def trial(binary, programs):
    """One trial; (lost, problems): lost is True when a name that belongs in the table is not
    there, problems lists whatever else went wrong."""
    work = tempfile.mkdtemp(prefix="mudlex-together-")
    games = []
    try:
        dat = os.path.join(work, "mudlex.dat")
        with open(dat, "wb") as f:
            f.write(OLD_TABLE)
        for i in range(programs):
            games.append(Game(binary, work, stderr_name="stderr-%d.txt" % i))
        reached = together(games, to_name_entry)
        if not all(reached):
            return None, ["a game did not reach the name entry (a heart on the creature?)"]
        names = ["N%d" % i for i in range(programs)]
        marks = [g.mark() for g in games]
        for g, name in zip(games, names):  # as fast as the writes go
            g.send(name.encode() + b"\r")
        # The screen is drawn after the store: what each showed is what it stored.
        shown = together(games, lambda g: g.wait_for(SCORES, since=marks[games.index(g)],
                                                     timeout=20))
        problems = []
        if not all(shown):
            problems.append("a game showed no high-score screen")
        screens = [g.text(since=m) for g, m in zip(games, marks)]
        for g in games:
            g.send(ESC)
        statuses = [g.wait_exit(10) for g in games]
        if any(s != 1 for s in statuses):
            problems.append("exit statuses %s" % statuses)
        with open(dat, "rb") as f:
            stored = f.read()
        if not ptygame.valid_table(stored):
            return True, problems + ["no valid table: %r" % stored[:80]]
        places = table_names(stored)
        kept = [n for n, _ in places if n in names]
        want = min(programs, 3)
        lost = len(kept) != want or len(set(kept)) != want
        if lost:
            problems.append("kept %s of %s: %r" % (kept, names, stored))
        for g, name, screen in zip(games, names, screens):
            err = g.stderr()
            if name in kept:
                if name not in screen:
                    problems.append("%s stored but its screen did not show it" % name)
                if err:
                    problems.append("%s stored, but stderr says %r" % (name, err))
            elif NO_LONGER not in err:
                problems.append("%s left out without a word: stderr %r" % (name, err))
        return lost, problems
    finally:
        ptygame.clean_up(work, *games)


def root_link(binary):
    """As root: a link in the table's place. Problems, empty when none."""
    work = tempfile.mkdtemp(prefix="mudlex-link-")
    game = None
    try:
        target = os.path.join(work, "passwd-copy")
        with open("/etc/passwd", "rb") as f:
            before = f.read()
        with open(target, "wb") as f:
            f.write(before)
        dat = os.path.join(work, "mudlex.dat")
        os.symlink(target, dat)
        game = Game(binary, work)
        problems = []
        if not ptygame.play_to_key_wait(game):
            return ["the game did not reach play"]
        mark = game.mark()
        game.keys(UP, DOWN, gap=0.0)
        # The defaults stand in: 0 points do not beat Goofy's 100.
        if game.wait_any([LOST, NAME], since=mark, timeout=20) != LOST:
            problems.append("not the losing path over the default table")
        mark = game.mark()
        game.send(b"x")
        if not game.wait_for(SCORES, since=mark, timeout=10):
            problems.append("no high-score screen")
        if "Donaldduck" not in game.text(since=mark):
            problems.append("the defaults were not shown")
        game.send(ESC)
        if game.wait_exit(10) != 1:
            problems.append("exit status not 1")
        if "never followed as root" not in game.stderr():
            problems.append("stderr does not say why: %r" % game.stderr())
        if not os.path.islink(dat):
            problems.append("the link was replaced")
        with open(target, "rb") as f:
            if f.read() != before:
                problems.append("the link's target was written")
        left = sorted(set(os.listdir(work)) - {"mudlex.dat", "passwd-copy", "stderr.txt",
                                                ptygame.LOCK_FILE})
        if left:
            problems.append("files left: %s" % left)
        return problems
    finally:
        ptygame.clean_up(work, game)


def main():
    args = ptygame.arguments(trials=(10, "trials of each size"), jobs=(6, "trials side by side"))
    binary = args.binary
    failed = passed = 0
    for programs in (2, 5):
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
            runs = list(pool.map(trial, [binary] * args.trials, [programs] * args.trials))
        lost = sum(1 for lost, _ in runs if lost)
        void = sum(1 for lost, _ in runs if lost is None)
        bad = sum(1 for lost, problems in runs if lost is not None and (lost or problems))
        print("store_together: %d programs storing at once, %d trials: %d lost a score, "
              "%d with other problems, %d void (a game ended before its first key)"
              % (programs, args.trials, lost, bad - lost, void))
        for lost_, problems in runs:
            for p in problems:
                print("  " + p)
        failed += bad
        passed += args.trials - bad - void
    if os.geteuid() == 0:
        problems = root_link(binary)
        print("store_together: as root, a link in mudlex.dat's place: %s"
              % ("not followed, defaults shown, reason said" if not problems
                 else "; ".join(problems)))
        failed += bool(problems)
        passed += not problems
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
