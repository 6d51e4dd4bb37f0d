#!/usr/bin/env python3
"""Floods the real mudlex with input in a pseudo-terminal, as fast as the terminal takes it:
1 MiB of random bytes, 1 MiB of arrow keys and 100,000 Esc bytes, each during play, at the name
entry and at the options' number read. After each flood: the program did not crash, its memory
stayed flat (the 15-key type-ahead holds what it has not read yet; the rest stays in the
terminal), it answers a key within a second of its own (what a loaded machine kept it and this
script waiting for a processor does not count), it ends with a status the README gives, and the
terminal's modes are as they were before it started.

The random bytes leave out Ctrl-C, Ctrl-Z and Ctrl-\\ (the terminal makes signals of them, which
end or stop the program as they should). In play they leave out Esc too, which ends the game by
design, so that the flood goes on through games, lost games and new fields; at the two line
inputs they leave out the line ends instead, the keypad's Enter among them, so that the whole
flood meets the line input (Esc there only clears the line). The arrows in play go up and left
only, so the game stays in play and the flood ends in moves and bumps at the walls; elsewhere
all four, plain and with Shift, Ctrl or Alt, in both of the forms terminals send. The arrows in
play go once more with the program stopped now and then, as a loaded machine holds it up: a key
whose bytes the program finds cut in two must still be that key, not a lone Esc that ends the
game. The arrows are written in chunks of whole keys, each only when the terminal has room for
all of it, as a terminal writes each key in one piece.

usage: floods.py --binary build/mudlex [--jobs 3] [--seed N]
"""
import os
import random
import re
import select
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptygame  # noqa: E402
from ptygame import ESC, HEART, NAME, OLD_TABLE, OPTIONS, TITLE, Game  # noqa: E402

MIB = 1 << 20
ESC_COUNT = 100000
# More than this growth of resident memory during a flood means input piles up in the program
# (a flood is 1024 kB). The whole of it also grows as the program's code for screens not shown
# before is read in; its heap and stacks (RssAnon) should not grow at all.
RSS_LIMIT_KB = 512
ANON_LIMIT_KB = 128
ANSWER_LIMIT_S = 1.0
SIGNAL_BYTES = b"\x03\x1a\x1c"
# Chunks of whole keys are this long at most, and are written only while no more than
# TERMINAL_ROOM minus a chunk is still on its way to the program. A terminal takes from one write
# only what it has room for (about 22 KiB here, of which the input queue that FIONREAD counts is
# 4 KiB): a chunk it took only in part would leave a key cut in two, its rest coming only when
# the writer runs again, which on a loaded machine can be long after the program has read the
# first part and taken it for a lone Esc. A terminal writes each key's bytes in one write.
WHOLE_CHUNK = 1024
TERMINAL_ROOM = 12288


# The keypad's Enter as a terminal sends it ("Esc O M", with a modifier "Esc O 5 M"): a line end
# too. In a flood it is one of many keys that the full type-ahead may keep or drop, as the
# program's reads happen to fall, so a flood that holds one ends its line input or not by chance.
KEYPAD_ENTER = re.compile(rb"\x1b(?=O[1-9]?M)")


def random_flood(rng, size, leave_out, line_input=False):
    data = bytearray()
    while len(data) < size:
        data += rng.randbytes(size).translate(None, leave_out)
    data = bytes(data[:size])
    if line_input:
        data = KEYPAD_ENTER.sub(b"x", data)
    return chunks(data, 4096)


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def arrow_flood(rng, size, directions):
    """Arrow keys in chunks of whole keys, as a terminal writes them: a key cut in two by the
    writer, with nothing more for a while, would be a lone Esc and the rest. flood() writes each
    chunk only when the terminal has room for all of it."""
    forms = []
    for d in (directions[i:i + 1] for i in range(len(directions))):
        forms += [b"\x1b[" + d, b"\x1bO" + d, b"\x1b[1;2" + d]  # plain, application, Shift
        if len(directions) == 4:
            forms += [b"\x1b[1;5" + d, b"\x1b[1;3" + d, b"\x1b\x1b[" + d]  # Ctrl, Alt, rxvt Alt
    out, chunk, total = [], bytearray(), 0
    while total < size:
        key = rng.choice(forms)
        if len(chunk) + len(key) > WHOLE_CHUNK:
            out.append(bytes(chunk))
            chunk.clear()
        chunk += key
        total += len(key)
    return out + [bytes(chunk)]


def flood_bytes(place, kind, seed):
    """The flood as the chunks the terminal is given one by one."""
    rng = random.Random("%s/%s/%d" % (place, kind, seed))
    if kind == "random":
        leave_out = SIGNAL_BYTES + (ESC if place == "play" else b"\r\n")
        return random_flood(rng, MIB, leave_out, line_input=place != "play")
    if kind.startswith("arrows"):
        return arrow_flood(rng, MIB, b"AD" if place == "play" else b"ABCD")
    return chunks(ESC * ESC_COUNT, 4096)


def reach(game, place):
    """Brings the game to the place of the flood; False when it did not get there."""
    if not game.wait_for(TITLE):
        return False
    game.send(b"x")
    if not game.wait_for(OPTIONS):
        return False
    if place == "options":
        time.sleep(0.1)
        return True
    mark = game.mark()
    game.send(b"0\r0\r")
    if not game.wait_for(HEART, since=mark):
        return False
    if place == "play":
        return True
    mark = game.mark()
    game.keys(ptygame.UP, ptygame.DOWN)  # back onto the trail: 0 points enter the low table
    return game.wait_for(NAME, since=mark)


def memory(game):
    """Resident memory in kB: all of it (VmRSS), and the part that is no file's page (RssAnon:
    heap and stacks, where input that piled up would be)."""
    return game.rss_kb("VmRSS") or 0, game.rss_kb("RssAnon") or 0


def bytes_read(game):
    """What the program has read so far, from any file: during a flood only the terminal."""
    try:
        with open("/proc/%d/io" % game.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def flood(game, data, stalls=False, whole=False, timeout=60.0):
    """Writes the chunks of `data` as fast as the terminal takes them, sampling the program's
    memory; the bytes the game read, how long it took, the largest resident sizes seen and how
    many chunks the terminal took only in part. With `whole` a chunk is written only when the
    terminal has room for all of it, so that no key in it is cut in two. With `stalls` the
    program is stopped for 30 ms between chunks, every 30 ms, as a busy machine holds it up: what
    comes meanwhile waits in the terminal."""
    peak = memory(game)
    start = time.monotonic()
    next_sample = next_stall = start
    written = cut = 0
    read_before = bytes_read(game)

    def on_its_way():
        now_read = bytes_read(game)
        return written - (now_read - read_before) if now_read is not None else 0

    for chunk in data:
        view = memoryview(chunk)
        while (whole and on_its_way() + len(view) > TERMINAL_ROOM and not game.ended()
               and time.monotonic() - start < timeout):
            time.sleep(0.0005)
            now = time.monotonic()
            if now >= next_sample:
                peak = tuple(map(max, peak, memory(game)))
                next_sample = now + 0.02
        while view and not game.ended() and time.monotonic() - start < timeout:
            try:
                n = os.write(game.master, view)
                cut += 0 < n < len(view)
                view = view[n:]
                written += n
            except BlockingIOError:
                select.select([], [game.master], [], 0.01)
            now = time.monotonic()
            if now >= next_sample:
                peak = tuple(map(max, peak, memory(game)))
                next_sample = now + 0.02
        if view:
            break
        if stalls and time.monotonic() >= next_stall:
            game.signal(signal.SIGSTOP)
            time.sleep(0.03)
            game.signal(signal.SIGCONT)
            next_stall = time.monotonic() + 0.03
    # What the terminal still holds is read before the flood counts as taken.
    peaks = [peak]
    read_all = game.wait_read(timeout, while_waiting=lambda: peaks.append(memory(game)))
    took = time.monotonic() - start - (0.1 if read_all and not game.ended() else 0.0)
    peak = tuple(map(max, *peaks, memory(game)))
    return (written if read_all else written - game.unread()), took, peak, cut


def waiting_ns(pids):
    """How long each thread of `pids` has been ready to run but waited for a processor, in ns
    (the second field of its schedstat), by thread id: the lateness a loaded machine adds to
    anything they do. None where the kernel does not say."""
    waits = {}
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    waits[int(task)] = int(f.read().split()[1])
            except FileNotFoundError:
                pass  # the thread has just ended
            except (OSError, ValueError, IndexError):
                return None
    return waits


def waited_s(before, after):
    """The seconds the threads waited for a processor between two waiting_ns(); 0 when either
    is unknown. A thread that ended meanwhile is not counted, one that began counts whole."""
    if before is None or after is None:
        return 0.0
    return sum(ns - before.get(tid, 0) for tid, ns in after.items()) / 1e9


def probe(game):
    """Keys that end the program from any screen: Esc, Enter, Esc (play, the losing message, the
    name entry, the high-score screen); at the options two answers first. Each key is typed once
    the program has answered the one before, or has read it and then had 60 ms of its own to
    (longer than a lone Esc's wait: a lone Esc that the program read only with the next key
    would be another key), or has had 3 s. The program's own time to its first answer (None
    when none came), the time the script saw, and the exit status (None when it did not end).

    The program's own time is the time seen less what the machine's load added to it: the time
    the program, and this script that types and reads, were ready to run but waited for a
    processor meanwhile."""
    mark = game.mark()
    me = os.getpid()
    start, waited_before = time.monotonic(), waiting_ns([game.pid, me])
    answered = own = None
    rounds = [[ESC, b"\r", ESC], [b"0\r", b"0\r", ESC, b"\r", ESC]]
    for keys in rounds:
        for key in keys:
            since, read_before = game.mark(), bytes_read(game)
            game.send(key)
            until = time.monotonic() + 3
            read_at = waited_at_read = None
            while time.monotonic() < until and game.mark() == since and not game.ended():
                if read_at is None:
                    now_read = bytes_read(game)
                    if (now_read is None or read_before is None
                            or now_read >= read_before + len(key)):
                        read_at, waited_at_read = time.monotonic(), waiting_ns([game.pid])
                elif (time.monotonic() - read_at
                      - waited_s(waited_at_read, waiting_ns([game.pid]))) >= 0.06:
                    break
                time.sleep(0.001)
            seen_at = time.monotonic()
            if game.ended() and game.mark() == since:
                # The program's last output may still be on its way to the reader: it is all
                # read once the terminal holds none for the reader (twice in a row), and came
                # when the reader last read.
                empty, gone_until = 0, time.monotonic() + 2
                while empty < 2 and time.monotonic() < gone_until:
                    readable = select.select([game.master], [], [], 0)[0]
                    empty = 0 if readable else empty + 1
                    time.sleep(0.005)
                with game.lock:
                    seen_at = game.last_output
            # An answer is a change on the screen, or the program's end: a key that ended it
            # was taken, even where its last output reached the reader too late to be seen
            # (the reader starved on a loaded machine). Its status is checked apart.
            if answered is None and (game.mark() > mark or game.ended()):
                answered = seen_at - start
                own = max(0.0, answered - waited_s(waited_before, waiting_ns([game.pid, me])))
            if game.ended():
                break
        until = time.monotonic() + 3
        while time.monotonic() < until and not game.ended():
            time.sleep(0.002)
        if game.ended():
            break
    return own, answered, game.wait_exit(5)


def run_case(binary, place, kind, seed):
    work = tempfile.mkdtemp(prefix="mudlex-flood-")
    game = None
    try:
        table = OLD_TABLE if place == "name" else None
        game = Game(binary, work, table=table)
        if not reach(game, place):
            return False, "%s/%s: did not reach the %s" % (place, kind, place)
        data = flood_bytes(place, kind, seed)
        before = memory(game)
        taken, took, peak, cut = flood(game, data, stalls=kind == "arrows, stalled",
                                       whole=kind.startswith("arrows"))
        ended_in_flood = game.ended()
        quiet = game.wait_quiet(0.3, timeout=10)
        after = memory(game) if not game.ended() else None
        answered, seen, status = ((None, None, game.wait_exit(1)) if game.ended()
                                  else probe(game))
        modes_kept = game.modes() == game.modes_before
        dat = os.path.join(work, "mudlex.dat")
        stored = open(dat, "rb").read() if os.path.exists(dat) else None
        problems = []
        if taken < sum(map(len, data)) and not ended_in_flood:
            problems.append("read only %d bytes" % taken)
        if cut and kind.startswith("arrows"):
            problems.append("the terminal took %d chunks of whole keys only in part" % cut)
        # Esc ends the game during play by design: that flood is over at its first byte.
        if ended_in_flood and not (place == "play" and kind == "esc"):
            problems.append("ended during the flood")
        if place == "play" and kind == "esc" and status != 0:
            problems.append("Esc in play did not end the game with 0")
        if status not in (0, 1):
            problems.append("exit status %s" % status)
        if not quiet:
            problems.append("output did not stop after the flood")
        if not ended_in_flood and (answered is None or answered > ANSWER_LIMIT_S):
            problems.append("no answer to a key within %.0f s" % ANSWER_LIMIT_S)
        last = after or peak
        grew = [max(p, a) - b for p, a, b in zip(peak, last, before)]
        if grew[1] > ANON_LIMIT_KB or grew[0] > RSS_LIMIT_KB:
            problems.append("memory grew by %d kB (%d kB of it anonymous)" % tuple(grew))
        if not modes_kept:
            problems.append("terminal modes not restored")
        if stored is not None and stored != OLD_TABLE and not ptygame.valid_table(stored):
            problems.append("mudlex.dat is no valid table: %r" % stored[:80])
        if game.stderr():
            problems.append("stderr: %r" % game.stderr()[:200])
        line = ("%s/%s: %s bytes in %.2f s; VmRSS %d kB before, %d peak, %s after (RssAnon %d, "
                "%d, %s); %s; exit %s; modes %s; file %s" % (
                    place, kind, format(taken, ","), took, before[0], peak[0],
                    after[0] if after else "-", before[1], peak[1], after[1] if after else "-",
                    "ended during the flood" if ended_in_flood else
                    "answered a key in %.0f ms (%.0f ms as seen)" % (answered * 1000, seen * 1000)
                    if answered is not None else "no answer",
                    status, "restored" if modes_kept else "NOT restored",
                    "untouched" if stored in (None, OLD_TABLE) else "valid"
                    if ptygame.valid_table(stored) else "INVALID"))
        if problems:
            line += "  FAILED: " + "; ".join(problems)
        return not problems, line
    finally:
        ptygame.clean_up(work, game)


def main():
    args = ptygame.arguments(jobs=(3, "cases side by side"), seed=(13, "the random floods' seed"))
    binary = args.binary
    cases = [(p, k) for p in ("play", "name", "options") for k in ("random", "arrows", "esc")]
    cases.insert(2, ("play", "arrows, stalled"))
    print("floods: %d cases, seed %d" % (len(cases), args.seed))
    return ptygame.run_cases(cases, lambda c: run_case(binary, c[0], c[1], args.seed), args.jobs)

if __name__ == "__main__":
    sys.exit(main())
