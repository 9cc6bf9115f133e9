"""Whole-process benchmark harness.

Runs two commands in turn (A B A B ...) after a warm-up, measures each run's
wall time, its CPU time (user + system, of the whole process tree) and the peak
resident memory of the child from the kernel's own accounting (GNU time), and
reports medians and the A/B ratios pair by pair, so a comparison holds when the
machine's speed drifts.

    from harness import compare, compare_peers
    row = compare("start-up: version", ["build/bin/telemetry", "version"],
                  ["curl", "--version"], runs=20)
    rows = compare_peers("start-up: version", ["build/bin/telemetry", "version"],
                         [("curl --version", ["curl", "--version"], None),
                          ("hello world", ["/tmp/hello"], None)], runs=20)
"""

import os
import re
import statistics
import subprocess
import tempfile
import time

# The peak memory of a child that Python forks would include Python's own
# (the kernel carries the high-water mark across fork and exec), so every
# command runs under GNU time, a small process whose own child is measured.
GNU_TIME = "/usr/bin/time"


def build_setting(binary, name, default):
    """A setting of the build that made the binary (build/bin/telemetry -> build/CMakeCache.txt)."""
    cache = os.path.join(os.path.dirname(os.path.dirname(binary)), "CMakeCache.txt")
    try:
        with open(cache) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return default


def start_receiver(receiver_bin, workdir, host, extra=()):
    """Starts collect_receiver serving as `host`; returns (process, receiver port, proxy port)."""
    proc = subprocess.Popen([receiver_bin, "--dir", workdir, "--name", host, "--lifetime", "1800", *extra],
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    m = re.match(r"receiver=(\d+) proxy=(\d+)", line)
    if not m:
        proc.kill()
        raise SystemExit("collect_receiver did not start: " + line)
    return proc, int(m.group(1)), int(m.group(2))


def run_once(cmd, env=None, cwd=None, setup=None):
    """Runs cmd (a list, or a callable giving one) once.

    Returns (wall seconds, peak RSS in KiB, exit status, CPU seconds): the CPU
    time is user plus system time of the command and every child it waited for.
    """
    if setup:
        setup()
    if callable(cmd):
        cmd = cmd()
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        proc = subprocess.Popen([GNU_TIME, "-q", "-f", "%M %x", "-o", report.name] + list(cmd), env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The kernel's CPU figures to the microsecond (GNU time prints them
        # in hundredths of a second, too coarse for a run of 20 ms). They
        # include GNU time's own, well under a millisecond, on every side.
        _, _, usage = os.wait4(proc.pid, 0)
        proc.returncode = 0
        wall = time.perf_counter() - start
        lines = report.read().split()
    cpu = usage.ru_utime + usage.ru_stime
    # The last line holds the figures (a line before it may tell of a signal).
    figures = lines[-2:] if len(lines) >= 2 else []
    try:
        peak_kib, status = int(figures[0]), int(figures[1])
    except (IndexError, ValueError):
        peak_kib, status = 0, -1
    return wall, peak_kib, status, cpu


def compare(name, cmd_a, cmd_b, runs=10, warmup=1, env=None, cwd=None,
            setup_a=None, setup_b=None, expect_ok=True):
    """Runs A and B alternately; returns a dict of medians and ratios."""
    return compare_peers(name, cmd_a, [(None, cmd_b, setup_b)], runs, warmup, env, cwd, setup_a, expect_ok)[0]


def compare_peers(name, cmd_a, peers, runs=10, warmup=1, env=None, cwd=None, setup_a=None, expect_ok=True):
    """Runs A and every peer in turn (A P1 P2 A P1 P2 ...); peers are (label, cmd, setup) triples.

    Returns one row per peer, in the form of compare(), with the peer's label
    under "peer" (when it has one): A's figures are the same samples in each.
    """
    for _ in range(warmup):
        run_once(cmd_a, env, cwd, setup_a)
        for _, cmd, setup in peers:
            run_once(cmd, env, cwd, setup)
    a_wall, a_mem, a_cpu = [], [], []
    p_wall, p_mem, ratios = [[] for _ in peers], [[] for _ in peers], [[] for _ in peers]
    p_cpu, cpu_ratios = [[] for _ in peers], [[] for _ in peers]
    for _ in range(runs):
        wa, ma, ra, ca = run_once(cmd_a, env, cwd, setup_a)
        if expect_ok and ra != 0:
            raise SystemExit(f"{name}: a run failed (A exit {ra})")
        a_wall.append(wa)
        a_mem.append(ma)
        a_cpu.append(ca)
        for i, (label, cmd, setup) in enumerate(peers):
            wb, mb, rb, cb = run_once(cmd, env, cwd, setup)
            if expect_ok and rb != 0:
                raise SystemExit(f"{name}: a run of {label or 'the peer'} failed (exit {rb})")
            p_wall[i].append(wb)
            p_mem[i].append(mb)
            ratios[i].append(wa / wb)
            p_cpu[i].append(cb)
            if cb > 0:
                cpu_ratios[i].append(ca / cb)
    rows = []
    for i, (label, _, _) in enumerate(peers):
        row = {
            "name": name,
            "a_wall_ms": statistics.median(a_wall) * 1000,
            "b_wall_ms": statistics.median(p_wall[i]) * 1000,
            "ratio": statistics.median(ratios[i]),
            "a_rss_mib": max(a_mem) / 1024,
            "b_rss_mib": max(p_mem[i]) / 1024,
            "a_cpu_s": statistics.median(a_cpu),
            "b_cpu_s": statistics.median(p_cpu[i]),
            "cpu_ratio": statistics.median(cpu_ratios[i]) if cpu_ratios[i] else float("nan"),
            "runs": runs,
        }
        if label:
            row["peer"] = label
        rows.append(row)
    return rows


def print_table(rows, peer_names):
    header = (f"{'benchmark':<34} {'ours ms':>9} {'peer ms':>9} {'ours/peer':>9} {'ours CPU s':>10} {'peer CPU s':>10} "
              f"{'CPU ratio':>9} {'ours MiB':>9} {'peer MiB':>9}  peer")
    print(header)
    print("-" * len(header))
    for row in rows:
        peer = row.get("peer") or peer_names.get(row["name"], "")
        print(f"{row['name']:<34} {row['a_wall_ms']:>9.2f} {row['b_wall_ms']:>9.2f} {row['ratio']:>9.2f} "
              f"{row['a_cpu_s']:>10.2f} {row['b_cpu_s']:>10.2f} {row['cpu_ratio']:>9.2f} "
              f"{row['a_rss_mib']:>9.1f} {row['b_rss_mib']:>9.1f}  {peer}")
    print("(wall and CPU time (user + system): medians of the runs; ratios: medians of A/B pair by pair, "
          "pairs interleaved; memory: the largest peak RSS)")
