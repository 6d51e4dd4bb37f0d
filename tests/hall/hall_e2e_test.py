#!/usr/bin/env python3
"""mudlex-hall end to end on SQLite, over HTTP: started as the README says, a run recorded by
the game entered with its true score, the same run twice one entry, removal on the machine, a
newer schema refused, root refused, a restart on the same port at once, and every entry answered
201 still there after the server is killed with SIGKILL under load.

    hall_e2e_test.py MUDLEX_HALL HALL_MAKE_RUNS
"""
import concurrent.futures
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hallkit  # noqa: E402

from hallkit import check, problems  # noqa: E402


def main():
    binary, maker = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="mudlex-hall-e2e-")
    db = os.path.join(work, "hall.sqlite")
    runs = hallkit.make_runs(maker, os.path.join(work, "runs"), 60)

    # As root, only when told.
    if os.geteuid() == 0:
        r = subprocess.run([binary, "--db", db, "--listen", "127.0.0.1:0"], capture_output=True,
                           text=True, timeout=30)
        check(r.returncode == 2 and "root" in r.stderr, "started as root: %r" % (r,))
        check(not os.path.exists(db), "a refused start made the database")

    hall = hallkit.Hall(binary, db, "--rate-limit", "0")
    check(hall.host == "127.0.0.1" and hall.port > 0, "printed address " + hall.address)
    check(os.path.exists(db), "the database was not created on first start")

    recording, scores = runs[0]
    status, body = hall.submit(recording)
    check(status == 201, "first submission: %r %r" % (status, body))
    entry = body["entries"][0]
    check(entry["score"] == scores[0], "score %r, the game showed %r" % (entry, scores))
    check(entry["name"] == "Run0", "the name typed: %r" % entry)
    status, again = hall.submit(recording, name="Else")
    check(status == 201 and again["entries"][0]["id"] == entry["id"],
          "the same run again: %r" % (again,))
    check(len(hall.top()) == 1, "the same run twice made two entries")
    status, text, _ = hall.request("GET", "/api/runs/%d" % entry["id"])
    check(status == 200 and text == recording, "the recording served is not the run's")
    status, page, headers = hall.request("GET", "/")
    check(status == 200 and b"Run0" in page and b"<script" not in page, "the hall's page")
    check("script-src" not in headers.get("Content-Security-Policy", "x"), "the page's CSP")

    # A 65 KiB body.
    status, body, _ = hall.request("POST", "/api/runs", b"x" * (65 * 1024))
    check(status == 413, "a 65 KiB body answered %r" % status)

    # Removed on the machine, for good.
    r = subprocess.run([binary, "remove", str(entry["id"]), "--db", db], capture_output=True,
                       text=True, timeout=30)
    check(r.returncode == 0, "remove: %r" % (r,))
    check(all(e["id"] != entry["id"] for e in hall.top()), "a removed entry is still listed")
    status, body = hall.submit(recording)
    check(status == 410, "a removed run sent again: %r %r" % (status, body))
    r = subprocess.run([binary, "remove", "424242", "--db", db], capture_output=True, text=True)
    check(r.returncode == 1 and "no entry" in r.stderr, "removing what is not there: %r" % (r,))

    # A restart binds the same port at once, though a connection just closed there.
    port = hall.port
    hall.request("GET", "/api/top")
    check(hall.stop() == 0, "SIGTERM did not end the server cleanly")
    hall = hallkit.Hall(binary, db, "--rate-limit", "0", listen="127.0.0.1:%d" % port)
    check(hall.port == port, "restarted on %r" % hall.address)

    # Killed with SIGKILL under load: every entry answered 201 is there afterwards.
    answered = []
    lock = threading.Lock()
    killed = threading.Event()

    def send(run):
        if killed.is_set():
            return
        try:
            status, body = hall.submit(run[0])
        except (OSError, ValueError):
            return
        if status == 201:
            with lock:
                answered.extend(e["id"] for e in body["entries"])

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        futures = [pool.submit(send, run) for run in runs[1:]]
        while len(answered) < 10:
            threading.Event().wait(0.01)
        hall.proc.send_signal(signal.SIGKILL)
        killed.set()
        concurrent.futures.wait(futures)
    hall.stop()
    hall = hallkit.Hall(binary, db, "--rate-limit", "0")
    kept = {e["id"] for e in hall.top(1000)}
    lost = [i for i in answered if i not in kept]
    check(not lost, "entries answered 201 and lost to SIGKILL: %r" % lost)
    print("SIGKILL: %d entries answered 201, all kept" % len(answered))
    hall.stop()

    # A newer schema is refused, saying so.
    con = sqlite3.connect(db)
    con.execute("INSERT INTO hall_schema (version) VALUES (99)")
    con.commit()
    con.close()
    r = subprocess.run([binary, "--db", db, "--listen", "127.0.0.1:0", "--allow-root"],
                       capture_output=True, text=True, timeout=30)
    check(r.returncode == 1 and "version 99, newer than" in r.stderr, "newer schema: %r" % (r,))

    # Slow headers: cut off once the timeout passes, while others are served.
    db2 = os.path.join(work, "other.sqlite")
    hall = hallkit.Hall(binary, db2, "--timeout", "1")
    s = socket.create_connection((hall.host, hall.port))
    s.settimeout(60)
    s.sendall(b"POST /api/runs HTTP/1.1\r\nHost: x\r\n")
    got = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
    except socket.timeout:
        check(False, "a client that never ends its headers is still connected after 60 s")
    s.close()
    check(b"201" not in got.split(b"\r\n")[0], "slow headers answered %r" % got[:40])
    hall.stop()

    # Open connections are bounded: 100 clients that connect and send nothing hold at most
    # the workers and the queue (4 and 4 here) of the server's sockets; the rest wait in the
    # kernel's backlog, and a request is served again once the idle ones are cut off.
    hall = hallkit.Hall(binary, os.path.join(work, "bounded.sqlite"), "--timeout", "2",
                        "--max-connections", "4")
    idle = [socket.create_connection((hall.host, hall.port)) for _ in range(100)]
    threading.Event().wait(0.5)
    held = sum(1 for fd in os.listdir("/proc/%d/fd" % hall.proc.pid)
               if os.readlink("/proc/%d/fd/%s" % (hall.proc.pid, fd)).startswith("socket:"))
    check(held <= 4 + 4 + 2, "the server holds %d sockets for 100 idle clients" % held)
    print("100 idle clients: the server holds %d sockets" % held)
    for s in idle:
        s.close()
    status, _, _ = hall.request("GET", "/api/top")
    check(status == 200, "served after the idle clients: %r" % status)
    hall.stop()

    shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
