#!/usr/bin/env python3
"""Plays many games of the real mudlex, each program in a pseudo-terminal of its own (sound off,
speed 0), the fastest way round: Up and Down to end each game on its own trail, "x" at "You lost
the game" or a name at the name entry, Space on the high-score screen. The table is set back to
low scores every few games, so that games go on storing new tables to the end. The program's
memory is sampled as it goes: it must not grow. At the end the program quits from the
high-score screen (status 1), the terminal has its modes back and mudlex.dat is a valid table.

A game takes about 1.9 s of pauses that the game makes by design (1.1 s of shading, 0.8 s for
the high-score screen; 1.6 s more for the congratulations), so the default runs several programs
side by side to play a thousand games in about a minute and a half.

usage: many_games.py --binary build/mudlex [--programs 30] [--games 35] [--sample-every 5]
       many_games.py --binary build/mudlex --programs 1 --games 1000 --sample-every 100
                     (one program, a thousand games: about 45 minutes)
"""
import concurrent.futures
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402
from ptygame import DOWN, ESC, HEART, LOST, NAME, OLD_TABLE, SCORES, UP, Game  # noqa: E402

# Growth of resident memory allowed from the first sample to the last. The first sample is
# taken after a game of each kind (lost, stored), so the program's code for them is in.
RSS_LIMIT_KB = 64
ANON_LIMIT_KB = 32
LOWER_EVERY = 8  # games: the table is set back to low scores, so that stores go on


def play(binary, index, games, sample_every):
    """One program's run; (problems, samples, stores, games that ended before a key, seconds)."""
    work = tempfile.mkdtemp(prefix="mudlex-games-")
    game = None
    problems, samples, stores, ended_at_once = [], [], 0, 0
    start = time.monotonic()
    try:
        game = Game(binary, work, table=OLD_TABLE)
        if not ptygame.play_to_key_wait(game):
            return ["program %d did not reach play" % index], samples, stores, 0, 0
        dat = os.path.join(work, "mudlex.dat")
        # A game can end before its first key: when its first heart falls on the creature.
        end = None
        for n in range(1, games + 1):
            if end is None:
                if n % LOWER_EVERY == 0:  # the game does not touch the file in play
                    ptygame.put_table(dat, OLD_TABLE)
                mark = game.mark()
                game.keys(UP, DOWN, gap=0.0)
                end = game.wait_any([LOST, NAME], since=mark, timeout=10)
            if end is None:
                problems.append("game %d did not end" % n)
                break
            if end == NAME:
                game.send(b"K\r")
                stores += 1
            else:
                game.send(b"x")
            if not game.wait_for(SCORES, since=mark, timeout=10):
                problems.append("game %d: no high-score screen" % n)
                break
            if n % sample_every == 0:
                samples.append((n, game.rss_kb("VmRSS"), game.rss_kb("RssAnon")))
            end = None
            if n < games:
                mark = game.mark()
                game.send(b" ")
                start_of_game = game.wait_any([HEART, LOST, NAME], since=mark, timeout=10)
                if start_of_game is None:
                    problems.append("game %d: no new field after Space" % n)
                    break
                if start_of_game != HEART:
                    end = start_of_game
                    ended_at_once += 1
        time.sleep(0.05)
        game.send(ESC)
        status = game.wait_exit(10)
        if status != 1:
            problems.append("exit status %s, not 1" % status)
        if game.modes() != game.modes_before:
            problems.append("terminal modes not restored")
        with open(dat, "rb") as f:
            stored = f.read()
        if not ptygame.valid_table(stored):
            problems.append("mudlex.dat is no valid table: %r" % stored[:80])
        if game.stderr():
            problems.append("stderr: %r" % game.stderr()[:200])
        if len(samples) >= 2:
            first, last = samples[0], samples[-1]
            rss = max(s[1] for s in samples) - first[1]
            anon = max(s[2] for s in samples) - first[2]
            if rss > RSS_LIMIT_KB or anon > ANON_LIMIT_KB:
                problems.append("memory grew by %d kB (%d kB anonymous) from game %d to %d"
                                % (rss, anon, first[0], last[0]))
        return (["program %d: %s" % (index, p) for p in problems], samples, stores, ended_at_once,
                time.monotonic() - start)
    finally:
        ptygame.clean_up(work, game)


def main():
    args = ptygame.arguments(programs=(30, "programs side by side"), games=(35, "games each"),
                             sample_every=(5, "games between two memory samples"))
    binary = args.binary
    print("many_games: %d programs side by side, %d games each, memory every %d games"
          % (args.programs, args.games, args.sample_every), flush=True)
    start = time.monotonic()
    # A process for each program's player: many threads of one would queue for the interpreter.
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.programs) as pool:
        runs = list(pool.map(play, [binary] * args.programs, range(args.programs),
                             [args.games] * args.programs, [args.sample_every] * args.programs))
    took = time.monotonic() - start
    problems = [p for run in runs for p in run[0]]
    played = sum(run[1][-1][0] if run[1] else 0 for run in runs)
    stores = sum(run[2] for run in runs)
    at_once = sum(run[3] for run in runs)
    for i, (_, samples, _, _, seconds) in enumerate(runs):
        if args.programs <= 4 or i < 2:
            print("program %d (%.0f s): VmRSS kB at game n (RssAnon): %s" % (
                i, seconds, ", ".join("%d: %d (%d)" % s for s in samples)))
    by_sample = {}
    for run in runs:
        for n, rss, anon in run[1]:
            by_sample.setdefault(n, []).append((rss, anon))
    if args.programs > 1:
        print("all programs, VmRSS kB at game n, lowest to highest (RssAnon): " + ", ".join(
            "%d: %d-%d (%d-%d)" % (n, min(r for r, _ in v), max(r for r, _ in v),
                                   min(a for _, a in v), max(a for _, a in v))
            for n, v in sorted(by_sample.items())))
    growth = [max(s[1] for s in run[1]) - run[1][0][1] for run in runs if len(run[1]) >= 2]
    print("many_games: %d games played (%d stored a new table, %d ended at once by a heart on "
          "the creature) in %.0f s; largest growth of VmRSS in one program after its first "
          "sample: %s kB" % (played, stores, at_once, took, max(growth) if growth else "-"))
    for p in problems:
        print("FAILED: " + p)
    failed = len({p.split(":")[0] for p in problems})
    print("%d passed, %d failed" % (args.programs - failed, failed))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
