#!/usr/bin/env python3
"""Signals to the real mudlex in a pseudo-terminal, at four moments of a game: a pause (the
field being shaded), a key wait in play, the congratulations wipe before the name entry, and the
name entry itself. The ways: SIGINT, Ctrl-C typed, SIGTERM, SIGHUP, SIGUSR1 and SIGALRM (two of
the signals that end the program at once, the terminal restored first), SIGTSTP and Ctrl-Z
(each followed by fg, from a job-control shell), SIGPIPE (ignored: the game goes on), and the
terminal going away (its other end closed under the game, which then gets a hang-up and EIO).

After each: the exit status is the README's (130, 143, 129; after a stop and fg the game goes on
and ends as usual), the terminal has its modes back (also while the game is stopped), the screen
is drawn again after fg, and mudlex.dat is whole: byte for byte the old table, or after the
name typed once the game went on, the complete new one. A quit is no answer to the name: a quit
at the name entry or during the wipe before it leaves the old table, not one with an empty name.

usage: signals.py --binary build/mudlex [--jobs 4]
"""
import os
import signal
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402
from ptygame import ESC, HEART, NAME, OLD_TABLE, OPTIONS, SCORES, TITLE, Game  # noqa: E402

SHADE = "\u2592"
STATUS_LINE = "Spacebar:"  # drawn once per field: seen again only when the screen is redrawn
NEW_TABLE = b"Z\r\n0\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n"
EMPTY_NAME_TABLE = b"\r\n0\r\na\r\n-3\r\nb\r\n-4\r\nb\r\n"  # a quit taken as an answer

MOMENTS = ("pause", "key wait", "wipe", "name entry")
# name: (how it is sent, the exit status it gives)
QUITS = {
    "SIGINT": (signal.SIGINT, 130),
    "Ctrl-C": (b"\x03", 130),
    "SIGTERM": (signal.SIGTERM, 143),
    "SIGHUP": (signal.SIGHUP, 129),
    "SIGUSR1": (signal.SIGUSR1, 128 + signal.SIGUSR1),
    "SIGALRM": (signal.SIGALRM, 128 + signal.SIGALRM),
}
STOPS = {"SIGTSTP": signal.SIGTSTP, "Ctrl-Z": b"\x1a"}
IGNORED = {"SIGPIPE": signal.SIGPIPE}
HANG_UP = "terminal closed"
LEAVE = (b"\x1b[?1049l", b"\x1b[?25h")  # what gives the terminal back its screen and cursor
WAYS = (*QUITS, *STOPS, *IGNORED, HANG_UP)


def reach(game, moment):
    """Brings the game to the moment; an error text, or None once it is there."""
    if not game.wait_for(TITLE):
        return "no title screen"
    game.send(b"x")
    if not game.wait_for(OPTIONS):
        return "no options"
    mark = game.mark()
    game.send(b"0\r0\r")
    if moment == "pause":
        if not game.wait_for(SHADE, since=mark):
            return "no shading"
        time.sleep(0.3)  # of 1.1 s
        return "the shading was over" if HEART in game.text(mark) else None
    if not game.wait_for(HEART, since=mark):
        return "no play field"
    time.sleep(0.1)
    if moment == "key wait":
        return None
    mark = game.mark()
    game.keys(ptygame.UP, ptygame.DOWN)  # back onto the trail: 0 points enter the low table
    if moment == "wipe":
        if not game.wait_for(SHADE, since=mark):
            return "no congratulations"
        time.sleep(0.5)  # of 1.6 s
        return "the wipe was over" if NAME in game.text(mark) else None
    return None if game.wait_for(NAME, since=mark) else "no name entry"


def raw_since(game, mark):
    """The output bytes from `mark` on, control sequences and all."""
    with game.lock:
        return bytes(game.raw[max(0, mark - game.dropped):])


def deliver(game, how):
    if isinstance(how, bytes):
        game.send(how)
    else:
        game.signal(how)


def finish_after_stop(game, moment):
    """Plays on after fg, to the usual end; the exit status expected."""
    if moment in ("pause", "key wait"):
        game.wait_for(HEART, timeout=5)
        time.sleep(0.1)
        game.keys(ESC)
        return 0
    mark = game.mark()
    if moment == "wipe":
        game.wait_for(NAME, timeout=5)
    game.keys(b"Z\r")
    game.wait_for(SCORES, since=mark, timeout=5)
    game.keys(ESC)
    return 1


def run_case(binary, moment, way):
    """(passed, line)."""
    work = tempfile.mkdtemp(prefix="mudlex-signal-")
    game = None
    problems = []
    try:
        game = Game(binary, work, table=OLD_TABLE, job_shell=way in STOPS)
        error = reach(game, moment)
        if error:
            return False, "%s / %s: %s" % (moment, way, error)
        expected_file = OLD_TABLE
        if way in QUITS:
            how, expected = QUITS[way]
            before_quit = game.mark()
            deliver(game, how)
            status = game.wait_exit(5)
            # xterm-256color's rmcup and cnorm: the main screen back, the cursor shown. The
            # output's reader may still be on its way to the last bytes.
            until = time.monotonic() + 2
            while not all(s in raw_since(game, before_quit) for s in LEAVE):
                if time.monotonic() > until:
                    problems.append("the alternate screen or the hidden cursor was left")
                    break
                time.sleep(0.01)
        elif way in IGNORED:
            deliver(game, IGNORED[way])
            expected = finish_after_stop(game, moment)
            if moment in ("wipe", "name entry"):
                expected_file = NEW_TABLE
            status = game.wait_exit(5)
        elif way == HANG_UP:
            expected = 128 + signal.SIGHUP
            game.hang_up()
            status = game.wait_exit(5)
        else:
            deliver(game, STOPS[way])
            stop = game.report(3)
            if stop != "stopped %d" % signal.SIGTSTP:
                problems.append("not stopped (%s)" % stop)
            elif game.state() != "T":
                problems.append("stopped, but the process is in state %s" % game.state())
            if game.modes() != game.modes_before:
                problems.append("terminal modes not restored while stopped")
            mark = game.mark()
            game.resume()
            if not game.wait_for(STATUS_LINE, since=mark, timeout=2):
                problems.append("the screen was not drawn again after fg")
            if game.modes()[3] & termios.ECHO:
                problems.append("the game's modes did not come back after fg")
            expected = finish_after_stop(game, moment)
            if moment in ("wipe", "name entry"):
                expected_file = NEW_TABLE
            status = game.wait_exit(5)
        if status is None:
            problems.append("did not end")
        elif status != expected:
            problems.append("exit status %s, not %d" % (status, expected))
        if way != HANG_UP and game.ended() and game.modes() != game.modes_before:
            problems.append("terminal modes not restored")
        with open(os.path.join(work, "mudlex.dat"), "rb") as f:
            stored = f.read()
        if stored != expected_file:
            if stored == EMPTY_NAME_TABLE:
                problems.append("the quit was stored as an empty name")
            elif ptygame.valid_table(stored):
                problems.append("mudlex.dat is a table, but not the one expected: %r" % stored)
            else:
                problems.append("mudlex.dat is not whole: %r" % stored[:80])
        leftovers = ptygame.temporaries(work)
        if leftovers:
            problems.append("temporary files left: %s" % leftovers)
        line = "%s / %s: exit %s, file %s" % (
            moment, way, status, "old table" if stored == OLD_TABLE else
            "new table" if stored == NEW_TABLE else "empty name" if stored == EMPTY_NAME_TABLE
            else "OTHER")
        if problems:
            return False, line + "  FAILED: " + "; ".join(problems)
        return True, line
    finally:
        ptygame.clean_up(work, game)


def main():
    args = ptygame.arguments(jobs=(4, "cases side by side"))
    binary = args.binary
    cases = [(m, w) for m in MOMENTS for w in WAYS]
    print("signals: %d moments x %d ways" % (len(MOMENTS), len(WAYS)))
    return ptygame.run_cases(cases, lambda c: run_case(binary, *c), args.jobs)

if __name__ == "__main__":
    sys.exit(main())
