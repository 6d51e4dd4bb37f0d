#!/usr/bin/env python3
"""The hall's figures, side by side in one run:

  - the disk's own fsync rate (a 4 KiB write and fsync at a time, in the database's folder):
    the limit for durable single commits;
  - verified submissions a second and their p99 latency from 50 clients at once, each run
    sent once: on SQLite with one server, on PostgreSQL with one and with two servers;
  - top-100 reads a second from 50 clients;
  - the verifier's CPU a move beside the core's own cost a move (bench/hall_verify_bench).

    bench/hall_bench.py BUILD_DIR [--runs N] [--clients N] [--seconds S]

Goals: a 300-move run verified in under 1 ms of CPU; verification within 1.2x of the core's
cost a move; SQLite at least half the disk's fsync rate; two servers on PostgreSQL faster than
one; top-100 reads at 20,000 a second.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "hall"))
import hallkit  # noqa: E402


def fsync_rate(folder, count=300):
    path = os.path.join(folder, "fsync-probe")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    block = b"\0" * 4096
    start = time.perf_counter()
    for i in range(count):
        os.pwrite(fd, block, (i % 64) * 4096)
        os.fsync(fd)
    took = time.perf_counter() - start
    os.close(fd)
    os.unlink(path)
    return count / took


def cpu_seconds(pid):
    """The CPU time a process has used, user and system."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def load(load_bin, halls, clients, *args):
    """The load client's figures, with the servers' CPU a request (which a machine busy with
    other work changes far less than the rate)."""
    ports = ",".join(str(h.port) for h in halls)
    before = sum(cpu_seconds(h.proc.pid) for h in halls)
    out = subprocess.run([load_bin, "127.0.0.1", ports, str(clients), *args], check=True,
                         capture_output=True, text=True).stdout
    r = json.loads(out)
    used = sum(cpu_seconds(h.proc.pid) for h in halls) - before
    r["cpu_us"] = used * 1e6 / max(1, r["requests"])
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=2000)
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--seconds", type=float, default=5.0)
    a = ap.parse_args()
    binary = os.path.join(a.build, "mudlex-hall")
    maker = os.path.join(a.build, "tests", "hall", "hall_make_runs")
    load_bin = os.path.join(a.build, "bench", "hall_load")
    verify_bench = os.path.join(a.build, "bench", "hall_verify_bench")
    work = tempfile.mkdtemp(prefix="mudlex-hall-bench-")
    rows = []
    try:
        runs_dir = os.path.join(work, "runs")
        runs = hallkit.make_runs(maker, runs_dir, a.runs, hearts=5)
        # Only the runs the hall enters: one that ended at 0 is refused, and is no submission.
        for name in os.listdir(runs_dir):
            if name.endswith(".rec"):
                os.unlink(os.path.join(runs_dir, name))
        for i, (text, _) in enumerate(runs):
            with open(os.path.join(runs_dir, "run-%d.rec" % i), "wb") as f:
                f.write(text)

        disk = fsync_rate(work)
        print("disk: %.0f fsyncs a second (4 KiB write + fsync)" % disk, flush=True)

        # SQLite, one server.
        hall = hallkit.Hall(binary, os.path.join(work, "hall.sqlite"), "--rate-limit", "0",
                            "--max-connections", "64")
        r = load(load_bin, [hall], a.clients, "post", runs_dir)
        rows.append(("SQLite, 1 server", r))
        top = load(load_bin, [hall], a.clients, "get", "/api/top?n=100", str(a.seconds))
        rows.append(("SQLite top-100 reads", top))
        hall.stop()

        if hallkit.postgresql_bin():
            pg = hallkit.PostgreSQL(port=54339)
            try:
                for servers in (1, 2):
                    pg.psql("CREATE DATABASE b%d" % servers)
                    halls = [hallkit.Hall(binary, pg.url("b%d" % servers), "--rate-limit", "0",
                                          "--max-connections", "64") for _ in range(servers)]
                    r = load(load_bin, halls, a.clients, "post", runs_dir)
                    rows.append(("PostgreSQL, %d server%s" % (servers, "s" * (servers > 1)), r))
                    if servers == 2:
                        top = load(load_bin, halls, a.clients, "get", "/api/top?n=100",
                                   str(a.seconds))
                        rows.append(("PostgreSQL top-100 reads, 2 servers", top))
                    for h in halls:
                        h.stop()
            finally:
                pg.close()
        else:
            print("PostgreSQL is not installed: its rows are left out")

        print()
        print("%-38s %10s %10s %10s %12s  %s" % ("", "a second", "p50 ms", "p99 ms",
                                                "server CPU", "answers"))
        for what, r in rows:
            print("%-38s %10.0f %10.2f %10.2f %9.0f us  %s" % (
                what, r["per_second"], r["p50_ms"], r["p99_ms"], r["cpu_us"], r["statuses"]))
        print("(load average: %.1f; %d cores)" % (os.getloadavg()[0], os.cpu_count()))
        sqlite = rows[0][1]["per_second"]
        print("SQLite submissions / disk fsyncs: %.2f (goal: 0.5 or more)" % (sqlite / disk))

        out = subprocess.run([verify_bench, "--benchmark_format=json",
                              "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
        bench = {b["run_name"]: b for b in json.loads(out)["benchmarks"]
                 if b.get("aggregate_name") == "median"}
        core = bench["BM_CoreGame/300"]
        same = bench["BM_VerifySameRun/300"]
        played = bench["BM_VerifyPlayedRun/9"]
        parse = bench["BM_ParseSameRun/300"]
        print()
        print("core's game, 300 moves:      %7.1f us CPU, %5.0f ns a move" %
              (core["cpu_time"], core["cpu_time"] * 1000 / 300))
        print("verified, the same run:      %7.1f us CPU, %5.0f ns a move (%.2fx the core's; "
              "goal 1.2x)" % (same["cpu_time"], same["cpu_time"] * 1000 / 300,
                              same["cpu_time"] / core["cpu_time"]))
        print("  of which reading its text: %7.1f us CPU" % parse["cpu_time"])
        print("verified, a run played to %d: %7.1f us CPU for %d moves (goal: 300 moves under "
              "1 ms)" % (played["score"], played["cpu_time"], played["moves"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
