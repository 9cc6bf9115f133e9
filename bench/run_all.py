"""Runs every benchmark against its peer and prints one table.

    python3 bench/run_all.py build/bin/telemetry

- start-up: `telemetry version`, `info`, `--help` and an opted-out `collect`,
  each against two peers in the same run: `curl --version` (a program that
  loads libcurl and the libraries behind it) and a C++ "hello world" that
  the benchmark builds with the program's own compiler (the floor for a
  C++ program linked with libstdc++);
- configuration update: `update --opt-in`/`--opt-out` alternating on a
  configuration of 5,000 contexts (about 1.3 MB) against a comment-preserving
  round trip of the same file by ruamel.yaml;
- configuration update memory and time by size: `update --opt-in` on 5,000,
  47,000 and 120,000 contexts (about 1.3, 12.8 and 32.9 MB, the last near the
  32 MiB limit of a configuration), with its peak memory per byte of YAML and
  its time per MB, which stay flat when the update is linear;
- collect: usage tables of 1, 50, 500 and 10,000 rows (the backlogs users
  have, 15 rounds each, with a copy of the system's trust store that holds
  the test authority), and of 10,000, 100,000 and 1,000,000 rows (5 rounds,
  the test authority alone), uploaded to the local receiver, against
  `sqlite3 -json | curl --data-binary @-` and the `DELETE` after it
  (bench/collect_bench.py), with wall and CPU ratios, peak memory, batches and
  CPU seconds per 1,000,000 rows, ours, the peer's and the floor's (the least
  any drain spends: bench/drain_floor.cpp, built beside the program).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import build_setting, compare, compare_peers, print_table  # noqa: E402
import collect_bench  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the Debian interpreter, which has ruamel.yaml


HELLO_SOURCE = """#include <iostream>
int main() { std::cout << "hello, world\\n"; }
"""


def build_hello(binary, directory):
    """A C++ "hello world" linked with libstdc++, built with the program's own compiler."""
    source = os.path.join(directory, "hello.cpp")
    with open(source, "w") as f:
        f.write(HELLO_SOURCE)
    hello = os.path.join(directory, "hello")
    compiler = build_setting(binary, "CMAKE_CXX_COMPILER", "c++")
    subprocess.run([compiler, "-O2", "-o", hello, source], check=True)
    return hello


def opted_out_home(directory):
    """A HOME whose configuration opts out and names an existing usage database."""
    config = os.path.join(directory, ".config", "dral")
    os.makedirs(config)
    database = os.path.join(directory, "usage.db")
    open(database, "w").close()
    with open(os.path.join(config, "config.yaml"), "w") as f:
        f.write(f'cli:\n    ceipOptIn: "false"\n    telemetry:\n        source: {database}\n')


def startup(binary, rows, peers):
    with tempfile.TemporaryDirectory() as tmp:
        hello = build_hello(binary, tmp)
        opted_out_home(tmp)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp}
        for args in (["version"], ["info"], ["--help"], ["cli-usage-analytics", "collect"]):
            name = "start-up: " + " ".join(args)
            if args[-1] == "collect":
                name = "start-up: collect (opted out)"
            rows.extend(compare_peers(name, [binary] + args,
                                      [("curl --version", ["curl", "--version"], None),
                                       ("C++ hello world", [hello], None)], runs=30, env=env))

def config_update(binary, rows, peers):
    with tempfile.TemporaryDirectory() as tmp:
        original = os.path.join(tmp, "original.yaml")
        with open(original, "w") as f:
            subprocess.run([PYTHON, os.path.join(HERE, "make_config.py"), "5000"], stdout=f, check=True)
        ours = os.path.join(tmp, "ours.yaml")
        theirs = os.path.join(tmp, "theirs.yaml")
        shutil.copy(original, ours)
        shutil.copy(original, theirs)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "DRAL_CONFIG": ours}
        flip = {"n": 0}

        def ours_cmd():
            flip["n"] += 1
            flag = "--opt-in" if flip["n"] % 2 else "--opt-out"
            return [binary, "cli-usage-analytics", "update", flag]

        def theirs_cmd():
            return [PYTHON, os.path.join(HERE, "ruamel_update.py"), theirs, "true" if flip["n"] % 2 else "false"]

        name = "config update (5,000 contexts)"
        rows.append(compare(name, ours_cmd, theirs_cmd, runs=5, env=env))
        peers[name] = "ruamel.yaml round trip"


def config_memory(binary):
    """Peak memory per byte of YAML and time per MB of `update`, by size."""
    from harness import run_once  # noqa: E402
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for contexts in (5_000, 47_000, 120_000):
            path = os.path.join(tmp, "config.yaml")
            with open(path, "w") as f:
                subprocess.run([PYTHON, os.path.join(HERE, "make_config.py"), str(contexts)], stdout=f, check=True)
            size = os.path.getsize(path)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "DRAL_CONFIG": path}
            runs = []
            for flag in ("--opt-in", "--opt-out", "--opt-in"):
                wall, peak_kib, status, _ = run_once([binary, "cli-usage-analytics", "update", flag], env=env)
                if status != 0:
                    break
                runs.append((wall, peak_kib))
            if len(runs) < 3:
                results.append((contexts, size, None, None))  # refused
                continue
            wall = sorted(w for w, _ in runs)[1]
            peak = max(p for _, p in runs) * 1024
            results.append((contexts, size, wall, peak))
    return results


def print_memory_table(results):
    header = f"{'config update by size':<34} {'MB':>7} {'ms':>8} {'ms per MB':>10} {'peak MiB':>9} {'bytes per byte':>15}"
    print(header)
    print("-" * len(header))
    for contexts, size, wall, peak in results:
        mb = size / 1e6
        if wall is None:
            print(f"{f'{contexts:,} contexts':<34} {mb:>7.1f}  update failed (the file was refused)")
            continue
        print(f"{f'{contexts:,} contexts':<34} {mb:>7.1f} {wall * 1000:>8.0f} {wall * 1000 / mb:>10.1f} "
              f"{peak / 2**20:>9.1f} {peak / size:>15.1f}")
    print("(time: the median of three updates; memory: the largest peak RSS over the file's size)")


def collect(binary, rows, peers):
    script = os.path.join(HERE, "collect_bench.py")
    if not os.path.exists(script):
        return []
    # The backlogs users have, with the trust store users have; then larger
    # ones, which show that memory does not grow with the table.
    collected = []
    for count, runs, system_store in ((1, 15, True), (50, 15, True), (500, 15, True), (10_000, 15, True),
                                      (10_000, 5, False), (100_000, 5, False), (1_000_000, 5, False)):
        row, peer = collect_bench.run(binary, count, runs, system_store)
        rows.append(row)
        collected.append(row)
        peers[row["name"]] = peer
    return collected


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/telemetry")
    rows, peers = [], {}
    startup(binary, rows, peers)
    config_update(binary, rows, peers)
    memory = config_memory(binary)
    collected = collect(binary, rows, peers)
    print_table(rows, peers)
    print()
    print_memory_table(memory)
    if collected:
        print()
        collect_bench.print_collect_table(collected)


if __name__ == "__main__":
    main()
