#!/usr/bin/env python3
"""The packaged game's sound, one game with sound on in a pseudo-terminal: with mudlex-sdl
installed beside it, the game finds the module in its library folder and opens SDL's dummy
device, saying nothing; with mudlex alone, it plays silently and says once, after the game,
that the module is missing. Either way the status is the game's own.

    packaged_sound.py BOTH_ROOT ALONE_ROOT WORK_DIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from ptygame import ESC, HEART, LOST, NAME, OPTIONS, SCORES, TITLE, UP, DOWN, Game  # noqa: E402


def play(binary, work):
    """One game to its end with sound on; (problems, exit status, standard error)."""
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    game = Game(binary, work, env=env)
    try:
        if not game.wait_for(TITLE):
            return ["no title"], None, game.stderr()
        game.send(b"x")
        if not game.wait_for(OPTIONS):
            return ["no options"], None, game.stderr()
        mark = game.mark()
        game.send(b"1\r0\r")  # sound on, speed 0
        if not game.wait_for(HEART, since=mark):
            return ["the game did not reach play"], None, game.stderr()
        mark = game.mark()
        game.keys(UP, DOWN, gap=0.0)  # back onto the trail
        end = game.wait_any([LOST, NAME], since=mark, timeout=30)
        if end is None:
            return ["the game did not end"], None, game.stderr()
        mark = game.mark()
        game.send(b"abc\r" if end == NAME else b"x")
        if not game.wait_for(SCORES, since=mark, timeout=30):
            return ["no high-score screen"], None, game.stderr()
        game.send(ESC)
        status = game.wait_exit(15)
        return [], status, game.stderr()
    finally:
        game.close()


def main():
    both, alone, work = sys.argv[1:4]
    failures = []
    for name, root, said in [("with mudlex-sdl", both, None),
                             ("without mudlex-sdl", alone,
                              "cannot find mudlex-sdl.so in ")]:
        problems, status, err = play(os.path.join(root, "usr", "games", "mudlex"),
                                     os.path.join(work, name.replace(" ", "-")))
        print("%s: status %s, stderr %r" % (name, status, err))
        failures += ["%s: %s" % (name, p) for p in problems]
        if problems:
            continue
        if status != 1:
            failures.append("%s: exit status %s, not the game's 1" % (name, status))
        lines = err.splitlines()
        if said is None and lines:
            failures.append("%s: the game said %r" % (name, err))
        if said is not None and not (len(lines) == 1 and lines[0].startswith(
                "mudlex: sound was on, but none was played: ") and said in lines[0]
                and "Debian's package mudlex-sdl" in lines[0]):
            failures.append("%s: not one line saying why it was silent: %r" % (name, err))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
