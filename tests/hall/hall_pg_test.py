#!/usr/bin/env python3
"""mudlex-hall on a real PostgreSQL (initdb and pg_ctl in a temporary folder, as nobody when the
tests run as root): two servers on one database take 1,000 submissions from 50 clients at once
and enter every one exactly once; the same runs again enter nothing; PostgreSQL restarted under
load is answered 503 meanwhile and met again without a restart of the servers; a server killed
with SIGKILL under load keeps every entry it answered 201; a newer schema is refused.
Skipped (77) where PostgreSQL is not installed.

    hall_pg_test.py MUDLEX_HALL HALL_MAKE_RUNS
"""
import collections
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hallkit  # noqa: E402

from hallkit import check, problems  # noqa: E402


def submit_all(halls, runs, clients=50, retry=False):
    """Each run sent once, by `clients` at once, to the servers in turn; with `retry`, a 503
    or a refused connection is sent again. The statuses seen, and the ids answered by run."""
    statuses = collections.Counter()
    ids = {}
    lock = threading.Lock()

    def send(i):
        while True:
            hall = halls[i % len(halls)]
            try:
                status, body = hall.submit(runs[i][0], name="P%d" % i)
            except OSError:
                status, body = "no connection", None
            with lock:
                statuses[status] += 1
            if status == 201:
                with lock:
                    ids[i] = [e["id"] for e in body["entries"]]
                    scores = [e["score"] for e in body["entries"]]
                if scores != runs[i][1]:
                    with lock:
                        problems.append("run %d entered with %r, the game showed %r" %
                                        (i, scores, runs[i][1]))
                return
            if not retry or status not in (503, "no connection"):
                return
            threading.Event().wait(0.05)

    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        list(pool.map(send, range(len(runs))))
    return statuses, ids


def main():
    binary, maker = sys.argv[1], sys.argv[2]
    if hallkit.postgresql_bin() is None:
        print("PostgreSQL is not installed (scripts/setup check installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="mudlex-hall-pg-")
    runs = hallkit.make_runs(maker, os.path.join(work, "runs"), 1050, hearts=3)[:1000]
    pg = hallkit.PostgreSQL()
    halls = []
    try:
        url = pg.url()
        # Two servers started at once: the schema is made once.
        halls = [hallkit.Hall(binary, url, "--rate-limit", "0") for _ in range(2)]
        check(pg.psql("SELECT count(*) FROM hall_schema").strip() == "1", "migrated twice")

        check(len(runs) == 1000, "only %d runs made" % len(runs))
        statuses, ids = submit_all(halls, runs)
        check(statuses == {201: len(runs)}, "%d submissions answered %r" % (len(runs), statuses))
        entries = halls[0].top(1000)
        check(len(entries) == len(runs), "%d entries for %d runs" % (len(entries), len(runs)))
        all_ids = sorted(i for v in ids.values() for i in v)
        check(all_ids == sorted(e["id"] for e in entries), "the entries are not those answered")
        check(len(set(all_ids)) == len(all_ids), "an id answered twice")
        places = [e["place"] for e in entries]
        check(places == list(range(1, len(entries) + 1)), "places out of order")
        scores = [e["score"] for e in entries]
        check(scores == sorted(scores, reverse=True), "not best first")
        print("two servers: %d submissions from 50 clients, %d entries" %
              (len(runs), len(entries)), flush=True)

        # The same runs again, to the other server each: nothing new.
        statuses, again = submit_all(halls[::-1], runs[:200])
        check(statuses == {201: 200}, "sent again: %r" % statuses)
        check(all(again[i] == ids[i] for i in again), "a run sent again got another id")
        check(pg.psql("SELECT count(*) FROM entries").strip() == str(len(runs)),
              "a run sent again was entered again")

        # PostgreSQL restarted under load: 503 meanwhile, then the same servers go on.
        more = hallkit.make_runs(maker, os.path.join(work, "more"), 1000, 4, 1800000000)
        more = [r for r in more if r[0] not in {x[0] for x in runs}]
        result = {}
        loader = threading.Thread(
            target=lambda: result.update(zip(("statuses", "ids"),
                                             submit_all(halls, more, 20, retry=True))))
        loader.start()
        while int(pg.psql("SELECT count(*) FROM entries")) < len(runs) + 50:
            threading.Event().wait(0.01)
        pg.stop("fast")
        threading.Event().wait(1.0)
        pg.start()
        loader.join()
        seen = result["statuses"]
        print("restart under load: %r" % dict(seen), flush=True)
        check(set(seen) <= {201, 503}, "answers during the restart: %r" % seen)
        check(seen.get(503, 0) > 0, "no 503 while PostgreSQL was down: %r" % seen)
        check(len(result["ids"]) == len(more), "not every run entered after the restart")
        total = len(runs) + len(more)
        check(len(halls[1].top(1000)) == 1000, "entries listed after the restart")
        check(pg.psql("SELECT count(*) FROM entries").strip() == str(total),
              "entries lost or doubled across the restart")

        # One server killed with SIGKILL under load: what it answered 201 is kept.
        last = [r for r in hallkit.make_runs(maker, os.path.join(work, "last"), 200, 6, 1900000000)
                if r[0] not in {x[0] for x in runs + more}]
        answered = []
        lock = threading.Lock()

        def send(run):
            try:
                status, body = halls[0].submit(run[0], name="K")
            except OSError:
                return
            if status == 201:
                with lock:
                    answered.extend(e["id"] for e in body["entries"])

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            futures = [pool.submit(send, r) for r in last]
            while len(answered) < 10 and not all(f.done() for f in futures):
                threading.Event().wait(0.01)
            halls[0].proc.send_signal(signal.SIGKILL)
            concurrent.futures.wait(futures)
        halls[0].stop()
        have = set(pg.psql("SELECT id FROM entries").split())
        lost = [i for i in answered if str(i) not in have]
        check(not lost, "answered 201 and lost to SIGKILL: %r" % lost)
        print("SIGKILL: %d answered 201, all kept" % len(answered), flush=True)

        # Removal against the same database.
        r = subprocess.run([binary, "remove", str(answered[0]), "--db", url],
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == 0, "remove on PostgreSQL: %r" % (r,))
        check(all(e["id"] != answered[0] for e in halls[1].top(1000)), "removed but listed")

        # A newer schema.
        pg.psql("INSERT INTO hall_schema (version) VALUES (99)")
        r = subprocess.run([binary, "--db", url, "--listen", "127.0.0.1:0", "--allow-root"],
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == 1 and "version 99, newer than" in r.stderr,
              "newer schema on PostgreSQL: %r" % (r,))
    finally:
        for h in halls:
            h.stop()
        pg.close()
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
