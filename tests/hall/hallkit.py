"""Helpers of the hall's end-to-end tests and benchmark: a mudlex-hall process, requests over
http.client, recorded runs from hall_make_runs, and a real PostgreSQL in a folder of its own."""
import glob
import http.client
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse

NOBODY = 65534
NOGROUP = 65534


class Hall:
    """A mudlex-hall process, started on a free port unless told one; the address it prints."""

    def __init__(self, binary, db, *args, listen="127.0.0.1:0", allow_root=True):
        argv = [binary, "--db", db, "--listen", listen, *args]
        if allow_root:
            argv.append("--allow-root")
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        if not line:
            err = self.proc.stderr.read()
            self.proc.wait()
            raise RuntimeError("mudlex-hall did not start: " + err)
        self.address = line
        self.host, port = line.rsplit(":", 1)
        self.port = int(port)

    def request(self, method, path, body=None, timeout=60):
        c = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            headers = {"Content-Type": "text/plain"} if body is not None else {}
            c.request(method, path, body=body, headers=headers)
            r = c.getresponse()
            return r.status, r.read(), dict(r.getheaders())
        finally:
            c.close()

    def submit(self, recording, name=None):
        path = "/api/runs" + ("?name=" + urllib.parse.quote(name) if name is not None else "")
        status, body, _ = self.request("POST", path, recording)
        return status, json.loads(body) if body else None

    def top(self, n=100):
        status, body, _ = self.request("GET", "/api/top?n=%d" % n)
        assert status == 200, (status, body)
        return json.loads(body)["entries"]

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


# What went wrong in a run of checks, said as it is found.
problems = []


def check(cond, what):
    if not cond:
        problems.append(what)
        print("FAIL:", what, flush=True)


def make_runs(maker, folder, count, hearts=5, clock=1766690000):
    """The recorded runs of `count` made on the clocks from `clock` on that hold a game ended
    with a score above 0 (a heart placed on the creature at once ends a game at 0): [(bytes,
    [scores])]."""
    subprocess.run([maker, folder, str(count), str(hearts), str(clock)], check=True)
    runs = []
    with open(os.path.join(folder, "scores.txt")) as f:
        for line in f:
            name, *scores = line.split()
            if not scores:
                continue
            with open(os.path.join(folder, name), "rb") as r:
                runs.append((r.read(), [int(s) for s in scores]))
    return runs


def postgresql_bin():
    """The folder of PostgreSQL's server programs, or None when it is not installed."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    return os.path.dirname(found[-1]) if found else None


def _as_nobody():
    os.setgroups([])
    os.setgid(NOGROUP)
    os.setuid(NOBODY)


class PostgreSQL:
    """A PostgreSQL server of its own in a temporary folder, on a Unix socket there: made with
    initdb, run by pg_ctl, as nobody when the tests run as root (it refuses to run as root)."""

    def __init__(self, port=54329):
        self.bin = postgresql_bin()
        self.dir = tempfile.mkdtemp(prefix="mudlex-pg-")
        os.chmod(self.dir, 0o755)
        self.data = os.path.join(self.dir, "data")
        self.port = port
        self.root = os.geteuid() == 0
        if self.root:
            os.chown(self.dir, NOBODY, NOGROUP)
        self._run("initdb", "-D", self.data, "-U", "hall", "--auth=trust", "-E", "UTF8",
                  "--no-sync")
        self.start()

    def _run(self, tool, *args, check=True):
        return subprocess.run([os.path.join(self.bin, tool), *args], check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              preexec_fn=_as_nobody if self.root else None, cwd=self.dir)

    def start(self):
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o",
                  "-k %s -p %d -c listen_addresses='' -c max_connections=200" %
                  (self.dir, self.port), "start")

    def stop(self, mode="fast"):
        self._run("pg_ctl", "-D", self.data, "-m", mode, "-w", "stop", check=False)

    def url(self, db="postgres"):
        return "postgresql:///%s?host=%s&port=%d&user=hall" % (db, self.dir, self.port)

    def psql(self, sql):
        return self._run("psql", "-X", "-q", "-t", "-A", "-h", self.dir, "-p", str(self.port),
                         "-U", "hall", "-d", "postgres", "-c", sql).stdout

    def close(self):
        self.stop("immediate")
        shutil.rmtree(self.dir, ignore_errors=True)
