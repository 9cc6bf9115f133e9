"""collect benchmark: a usage table of the host tool's shape (10,000, 100,000 or
1,000,000 rows) uploaded to the loopback receiver, against the same work done
by standard tools in the same run.

    from collect_bench import run
    row, peer = run("build/bin/telemetry")       # as bench/run_all.py does

    python3 bench/collect_bench.py build/bin/telemetry [rows [pairs]]   # on its own

Each size runs `pairs` (default 5) interleaved pairs after a warm-up pair and
reports the medians: wall and CPU time (user + system) of both, their ratios
pair by pair, peak memory, the batches ours posted, and CPU seconds per
1,000,000 rows of both (a figure that the machine's load hardly moves).

Ours:  telemetry cli-usage-analytics collect -t 600 (read, encode, POST over
       TLS in bounded batches on one connection, delete the rows of each
       batch once it is accepted).
Peer:  sqlite3 -json db 'SELECT * ...' | curl --data-binary @- ... && sqlite3 db
       'DELETE ...' (the same read, a JSON text, the same POST, the same delete).

Floor: what no drain of the table can do without, measured in the same run:
       bench/sqlite_floor.cpp (every value read through one statement, the
       rows deleted by rowid range, 20,000 to a transaction: two batches,
       the most the lag bound lets wait) followed by curl posting our own
       batches, as the receiver saved them, on one connection. Its CPU time
       over the peer's is the best CPU ratio any design could reach here.

Both talk to build/bin/collect_receiver; the table is restored from a pristine
copy before every run, outside the measured time. The program reaches the
receiver under its built-in production host name through the receiver's
CONNECT proxy (HTTPS_PROXY) and trusts its test authority (SSL_CERT_FILE);
curl takes the same road (it reads HTTPS_PROXY too) with the same authority. Peak memory is the
kernel's figure for the measured process tree: for the peer pipeline that is
its largest single process (curl, which holds the whole body), not the sum.
"""

import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import build_setting, compare, print_table, run_once, start_receiver  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

ENDPOINT = "/lb/api/collectors/dral-cli.v0/batch"

SCHEMA = """
CREATE TABLE dral_cli_operations(
    id INTEGER PRIMARY KEY,
    cli_version TEXT,
    os_name TEXT,
    os_arch TEXT,
    command_path TEXT,
    flags TEXT,
    plugin_name TEXT,
    start_time DATETIME,
    end_time DATETIME,
    exit_status INTEGER,
    duration_ms REAL,
    is_internal BOOLEAN);
"""

FILL = """
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO dral_cli_operations(cli_version, os_name, os_arch, command_path, flags, plugin_name,
                                start_time, end_time, exit_status, duration_ms, is_internal)
SELECT 'v1.4.' || (i % 7), 'linux', 'amd64',
       'dral cluster ' || CASE i % 4 WHEN 0 THEN 'create' WHEN 1 THEN 'list' WHEN 2 THEN 'get' ELSE 'delete' END,
       '{{"--output":"json","--name":"cluster-' || i || '"}}',
       CASE i % 3 WHEN 0 THEN 'cluster' WHEN 1 THEN 'telemetry' ELSE 'package' END,
       strftime('%Y-%m-%d %H:%M:%f', 1714558830 + i, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%S+02:00', 1714558832 + i, 'unixepoch'),
       i % 5 = 0, (i % 1000) * 1.25 + 0.5, i % 2
FROM n;
"""


def production_url(binary):
    return build_setting(binary, "LUMBROOK_PRODUCTION_URL", "https://lumbrook.example")


def body_sizes(workdir):
    try:
        with open(os.path.join(workdir, "requests.log")) as f:
            return [int(line.split()[-1]) for line in f if line.strip()]
    except OSError:
        return []


def posted(workdir, cmd, env, restore):
    """Runs cmd once on a fresh table; returns (requests, body bytes) it posted."""
    restore()
    before = len(body_sizes(workdir))
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
    sizes = body_sizes(workdir)[before:]
    return len(sizes), sum(sizes)


def build_floor(binary, directory):
    """bench/sqlite_floor.cpp, built with the program's own compiler."""
    floor = os.path.join(directory, "sqlite_floor")
    compiler = build_setting(binary, "CMAKE_CXX_COMPILER", "c++")
    subprocess.run([compiler, "-std=c++20", "-O2", "-o", floor, os.path.join(HERE, "sqlite_floor.cpp"), "-lsqlite3"],
                   check=True)
    return floor


def saved_batches(receiver_bin, workdir, host, cmd, env, restore):
    """The bodies cmd posts, in order, saved by a receiver of their own (one unmeasured run)."""
    os.makedirs(workdir)
    receiver, _, proxy = start_receiver(receiver_bin, workdir, host, extra=("--save-bodies",))
    try:
        restore()
        subprocess.run(cmd, env=dict(env, SSL_CERT_FILE=os.path.join(workdir, "ca.pem"),
                                     HTTPS_PROXY="http://127.0.0.1:%d" % proxy),
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        receiver.terminate()
        receiver.wait()
    bodies = glob.glob(os.path.join(workdir, "body-*.json"))
    return sorted(bodies, key=lambda path: int(re.search(r"body-(\d+)\.json$", path).group(1)))


def floor(binary, receiver_bin, tmp, host, ours, db, ca, url, env, restore, runs):
    """Medians of the floor's SQLite work and of curl posting our batches: (wall s, CPU s) of both together."""
    sqlite_floor = build_floor(binary, tmp)
    bodies = saved_batches(receiver_bin, os.path.join(tmp, "floor"), host, ours, env, restore)
    post = []
    for body in bodies:
        if post:
            post.append("--next")
        post += ["-sS", "--fail", "-o", "/dev/null", "--cacert", ca, "-H", "Content-Type: application/json",
                 "--data-binary", "@" + body, url]
    walls, cpus = [], []
    for _ in range(runs):
        w1, _, s1, c1 = run_once([sqlite_floor, db, "dral_cli_operations", "20000"], env, setup=restore)
        w2, _, s2, c2 = run_once(["curl"] + post, env)
        if s1 != 0 or s2 != 0:
            raise SystemExit("the floor's commands failed (exit %d, %d)" % (s1, s2))
        walls.append(w1 + w2)
        cpus.append(c1 + c2)
    return statistics.median(walls), statistics.median(cpus)


def run(binary, rows=1_000_000, runs=5):
    binary = os.path.abspath(binary)
    receiver_bin = os.path.join(os.path.dirname(binary), "collect_receiver")
    url = production_url(binary)
    host = re.sub(r"^https://([^:/]+).*$", r"\1", url)
    with tempfile.TemporaryDirectory() as tmp:
        pristine = os.path.join(tmp, "pristine.db")
        db = os.path.join(tmp, "usage.db")
        subprocess.run(["sqlite3", pristine], input=SCHEMA + FILL.format(rows=rows), text=True, check=True)
        config_dir = os.path.join(tmp, ".config", "dral")
        os.makedirs(config_dir)
        with open(os.path.join(config_dir, "config.yaml"), "w") as f:
            f.write('cli:\n    ceipOptIn: "true"\n    telemetry:\n        source: %s\n' % db)

        receiver, _, proxy = start_receiver(receiver_bin, tmp, host)
        try:
            ca = os.path.join(tmp, "ca.pem")
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp,
                   "SSL_CERT_FILE": ca, "HTTPS_PROXY": "http://127.0.0.1:%d" % proxy}
            restore = lambda: shutil.copyfile(pristine, db)  # noqa: E731
            ours = [binary, "cli-usage-analytics", "collect", "-q", "-t", "600"]
            theirs = ["sh", "-c",
                      "sqlite3 -json \"$0\" 'SELECT * FROM dral_cli_operations' | "
                      "curl -sS --fail -o /dev/null --cacert \"$1\" -H 'Content-Type: application/json' "
                      "--data-binary @- \"$2\" && sqlite3 \"$0\" 'DELETE FROM dral_cli_operations'",
                      db, ca, url + ENDPOINT]
            name = "collect (%s rows)" % format(rows, ",")
            our_posts, ours_size = posted(tmp, ours, env, restore)
            _, theirs_size = posted(tmp, theirs, env, restore)
            row = compare(name, ours, theirs, runs=runs, warmup=1, env=env, setup_a=restore, setup_b=restore)
            row["body_mib"] = ours_size / 2**20
            row["batches"] = our_posts
            row["rows"] = rows
            print("%s: ours %.1f MiB in %d batches, peer's %.1f MiB in one; database %.1f MiB" %
                  (name, ours_size / 2**20, our_posts, theirs_size / 2**20, os.path.getsize(pristine) / 2**20))
            left = subprocess.run(["sqlite3", db, "SELECT count(*) FROM dral_cli_operations"],
                                  capture_output=True, text=True, check=True).stdout.strip()
            if left != "0":
                raise SystemExit("%s: %s rows left after the last run" % (name, left))
            row["floor_wall_s"], row["floor_cpu_s"] = floor(binary, receiver_bin, tmp, host, ours, db, ca,
                                                            url + ENDPOINT, env, restore, runs)
        finally:
            receiver.terminate()
            receiver.wait()
    return row, "sqlite3 -json | curl --data-binary @-"


def print_collect_table(rows):
    """The collect rows as the goal states them: ratios, memory, batches, CPU per million rows, and the floor."""
    header = (f"{'collect':<28} {'wall ratio':>10} {'CPU ratio':>9} {'ours MiB':>9} {'peer MiB':>9} {'batches':>8} "
              f"{'CPU s/1M rows: ours':>19} {'peer':>6} {'floor':>6} {'floor/peer CPU':>14}")
    print(header)
    print("-" * len(header))
    for row in rows:
        per_million = 1_000_000 / row["rows"]
        print(f"{row['name']:<28} {row['ratio']:>10.2f} {row['cpu_ratio']:>9.2f} {row['a_rss_mib']:>9.1f} "
              f"{row['b_rss_mib']:>9.1f} {row['batches']:>8d} {row['a_cpu_s'] * per_million:>19.2f} "
              f"{row['b_cpu_s'] * per_million:>6.2f} {row['floor_cpu_s'] * per_million:>6.2f} "
              f"{row['floor_cpu_s'] / row['b_cpu_s']:>14.2f}")
    print("(ratios: ours/peer, median pair by pair of %d interleaved pairs; peer: sqlite3 -json | curl, "
          "then sqlite3 DELETE; floor: SQLite's own read of every value and deletes of 20,000 rows a "
          "transaction, then curl posting our batches: the least any drain does)" % rows[0]["runs"])


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/telemetry"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    row, peer = run(binary, rows, pairs)
    print_table([row], {row["name"]: peer})
    print_collect_table([row])


if __name__ == "__main__":
    main()
