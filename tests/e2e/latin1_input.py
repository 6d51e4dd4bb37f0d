#!/usr/bin/env python3
"""A player in a Latin-1 locale types a name with an accent: the terminal sends é as the one
byte 0xE9, and the name stored in mudlex.dat keeps it, as code page 437's é (130).

The locale is made for the run with localedef in a folder of its own (LOCPATH), so that nothing
outside the test changes; where localedef or the locale's sources are missing the test is
skipped.

usage: latin1_input.py --binary build/mudlex
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
import ptygame  # noqa: E402
from ptygame import ESC, NAME, OLD_TABLE, OPTIONS, SCORES, TITLE, Game  # noqa: E402

SKIPPED = 77
LOCALE = "en_US.ISO-8859-1"
STATUS_LINE = "Spacebar:"


def make_locale(folder):
    """True once LOCALE is compiled into `folder`."""
    if shutil.which("localedef") is None:
        return False
    done = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                           os.path.join(folder, LOCALE)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # localedef warns about the charset with status 1 and still writes the locale.
    if done.returncode not in (0, 1):
        return False
    charmap = subprocess.run(["locale", "charmap"], capture_output=True, text=True,
                             env=dict(os.environ, LOCPATH=folder, LC_ALL=LOCALE))
    return charmap.stdout.strip() == "ISO-8859-1"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="mudlex-latin1-")
    game = None
    try:
        locales = os.path.join(work, "locales")
        os.mkdir(locales)
        if not make_locale(locales):
            print("skipped: localedef could not make %s" % LOCALE)
            return SKIPPED
        play = os.path.join(work, "play")
        os.mkdir(play)
        env = dict(os.environ, LOCPATH=locales)
        game = Game(args.binary, play, table=OLD_TABLE, env=env, locale=LOCALE)
        steps = [(TITLE, b"x"), (OPTIONS, b"0\r0\r"), (STATUS_LINE, None)]
        for text, keys in steps:
            if not game.wait_for(text):
                print("FAILED: no %s on the screen" % text)
                return 1
            if keys:
                game.send(keys)
        # Up and back down onto the trail: 0 points, which enter the low table.
        game.keys(ptygame.UP, ptygame.DOWN)
        if not game.wait_for(NAME):
            print("FAILED: no name entry")
            return 1
        game.send(b"Ren\xe9\r")
        if not game.wait_for(SCORES):
            print("FAILED: no high-score screen after the name")
            return 1
        game.keys(ESC)
        status = game.wait_exit(5)
        with open(os.path.join(play, "mudlex.dat"), "rb") as f:
            stored = f.read()
        first = stored.split(b"\r\n")[0]
        print("exit %s, first name %r" % (status, first))
        if first != b"Ren\x82":
            print("FAILED: the name was stored as %r, not %r" % (first, b"Ren\x82"))
            return 1
        if status != 1:
            print("FAILED: exit status %s, not 1" % status)
            return 1
        if game.modes() != game.modes_before:
            print("FAILED: terminal modes not restored")
            return 1
        return 0
    finally:
        if game is not None:
            game.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
