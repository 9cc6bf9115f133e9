"""Whole-process benchmark harness.

Runs two commands in turn (A B A B ...) after a warm-up, measures each run's
wall time and the peak resident memory of the child from the kernel's own
accounting (GNU time), and reports medians and the A/B ratio pair by pair, so a
comparison holds when the machine's speed drifts.

    from harness import compare
    row = compare("start-up: version", ["build/bin/telemetry", "version"],
                  ["curl", "--version"], runs=20)
"""

import os
import statistics
import subprocess
import tempfile
import time

# The peak memory of a child that Python forks would include Python's own
# (the kernel carries the high-water mark across fork and exec), so every
# command runs under GNU time, a small process whose own child is measured.
GNU_TIME = "/usr/bin/time"


def run_once(cmd, env=None, cwd=None, setup=None):
    """Runs cmd (a list, or a callable giving one) once; returns (wall seconds, peak RSS in KiB, exit status)."""
    if setup:
        setup()
    if callable(cmd):
        cmd = cmd()
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.run([GNU_TIME, "-q", "-f", "%M", "-o", report.name] + list(cmd), env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        lines = report.read().split()
    peak_kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return wall, peak_kib, status


def compare(name, cmd_a, cmd_b, runs=10, warmup=1, env=None, cwd=None,
            setup_a=None, setup_b=None, expect_ok=True):
    """Runs A and B alternately; returns a dict of medians and ratios."""
    for _ in range(warmup):
        run_once(cmd_a, env, cwd, setup_a)
        run_once(cmd_b, env, cwd, setup_b)
    a_wall, b_wall, a_mem, b_mem, ratios = [], [], [], [], []
    for _ in range(runs):
        wa, ma, ra = run_once(cmd_a, env, cwd, setup_a)
        wb, mb, rb = run_once(cmd_b, env, cwd, setup_b)
        if expect_ok and (ra != 0 or rb != 0):
            raise SystemExit(f"{name}: a run failed (A exit {ra}, B exit {rb})")
        a_wall.append(wa)
        b_wall.append(wb)
        a_mem.append(ma)
        b_mem.append(mb)
        ratios.append(wa / wb)
    return {
        "name": name,
        "a_wall_ms": statistics.median(a_wall) * 1000,
        "b_wall_ms": statistics.median(b_wall) * 1000,
        "ratio": statistics.median(ratios),
        "a_rss_mib": max(a_mem) / 1024,
        "b_rss_mib": max(b_mem) / 1024,
        "runs": runs,
    }


def print_table(rows, peer_names):
    header = f"{'benchmark':<34} {'ours ms':>9} {'peer ms':>9} {'ours/peer':>9} {'ours MiB':>9} {'peer MiB':>9}  peer"
    print(header)
    print("-" * len(header))
    for row in rows:
        print(f"{row['name']:<34} {row['a_wall_ms']:>9.2f} {row['b_wall_ms']:>9.2f} {row['ratio']:>9.2f} "
              f"{row['a_rss_mib']:>9.1f} {row['b_rss_mib']:>9.1f}  {peer_names.get(row['name'], '')}")
    print("(wall time: median of the runs; ratio: median of A/B pair by pair; memory: the largest peak RSS)")
