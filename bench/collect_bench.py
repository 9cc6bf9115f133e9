"""collect benchmark: a usage table of the host tool's shape (1 to 1,000,000
rows) uploaded to the loopback receiver, against the same work done by
standard tools and against the least work any drain does, in the same run.

    from collect_bench import run
    row, peer = run("build-bench/bin/telemetry", 50, 15, system_store=True)   # as bench/run_all.py does

    python3 bench/collect_bench.py build-bench/bin/telemetry [rows [runs [system]]]   # on its own

Each size runs `runs` (default 5) interleaved rounds of ours, the peer and
the floor after a warm-up round and reports the medians: wall and CPU time
(user + system, to the microsecond) of each, the ratios pair by pair, peak
memory, the batches ours posted, and CPU seconds per 1,000,000 rows of all
three (a figure that the machine's load hardly moves).

Ours:  telemetry cli-usage-analytics collect -t 600 (read, encode, POST over
       TLS in bounded batches on one connection, delete the rows of each
       batch once it is accepted).
Peer:  sqlite3 -json db 'SELECT * ...' | curl --data-binary @- ... && sqlite3 db
       'DELETE ...' (the same read, a JSON text, the same POST, the same delete).
Floor: what no drain of the table can do without: bench/drain_floor.cpp,
       built by CMake beside the program. Every value read through one
       statement; our batches (the same rows in each) encoded by a lean
       encoder into one preallocated buffer, checked byte for byte against
       what ours posted in an unmeasured run; each posted from memory by
       libcurl on one connection; then the rows deleted by rowid range,
       20,000 a transaction (two batches, the most the lag bound lets wait).

Trust: with `system_store`, all three verify against a copy of the system's
trust store (Debian's hashed /etc/ssl/certs and its bundle) with the test
authority added: ours through SSL_CERT_DIR (it looks the issuer up in the
directory), curl with the bundle and the directory (its defaults), the floor
with the directory alone. Otherwise all trust the test authority alone
(SSL_CERT_FILE, --cacert).

All talk to build-bench/bin/collect_receiver; the table is restored from a
pristine copy before every run, outside the measured time. The program
reaches the receiver under its built-in production host name through the
receiver's CONNECT proxy (HTTPS_PROXY); curl and the floor take the same road.
Peak memory is the kernel's figure for the measured process tree: for the
peer pipeline that is its largest single process (curl, which holds the
whole body), not the sum.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import build_setting, compare_peers, print_table, start_receiver  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

ENDPOINT = "/lb/api/collectors/dral-cli.v0/batch"

# Debian's trust store, the default directory and bundle of its libcurl.
SYSTEM_CERTS = "/etc/ssl/certs"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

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


def floor_binary(binary):
    """bench/drain_floor.cpp, built by CMake beside the program (the bench preset builds it)."""
    floor = os.path.join(os.path.dirname(binary), "drain_floor")
    if not os.path.exists(floor):
        raise SystemExit("%s is missing: build the target drain_floor (make bench does)" % floor)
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


def floor_command(binary, receiver_bin, tmp, host, ours, db, trust, url, env, restore):
    """The floor's command line, after proving its encoding byte-identical to ours on this table.

    It posts the batches ours posted (their row counts, from the bodies a
    receiver saved in one unmeasured run of ours), encoded by its own lean
    encoder, and its check run compares every one of them with ours.
    """
    floor = floor_binary(binary)
    saved = os.path.join(tmp, "floor")
    bodies = saved_batches(receiver_bin, saved, host, ours, env, restore)
    counts = os.path.join(tmp, "batches.txt")
    with open(counts, "w") as f:
        for body in bodies:
            with open(body, "rb") as b:
                f.write("%d\n" % b.read().count(b'{"@table":'))
    base = [floor, "--db", db, "--table", "dral_cli_operations", "--batches", counts, "--commit", "20000"]
    restore()
    subprocess.run(base + ["--check", saved], check=True, stdout=subprocess.DEVNULL)
    return base + ["--url", url] + trust


def system_store_with(ca, directory):
    """A copy of the system's trust store (Debian's hashed /etc/ssl/certs and its bundle) with the test CA added.

    Returns (directory, bundle): the directory rehashed, the bundle the
    system's followed by the test CA.
    """
    shutil.copytree(SYSTEM_CERTS, directory, symlinks=True)
    shutil.copyfile(ca, os.path.join(directory, "telemetry-bench-ca.pem"))
    bundle = os.path.join(directory, os.path.basename(SYSTEM_BUNDLE))
    with open(bundle, "wb") as out, open(SYSTEM_BUNDLE, "rb") as system, open(ca, "rb") as test_ca:
        out.write(system.read() + test_ca.read())
    subprocess.run(["openssl", "rehash", directory], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return directory, bundle


def run(binary, rows=1_000_000, runs=5, system_store=False):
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
                   "HTTPS_PROXY": "http://127.0.0.1:%d" % proxy}
            if system_store:
                # What a user's system holds, the test CA among its
                # authorities: ours finds it through SSL_CERT_DIR (the
                # system's directory for it), curl reads bundle and
                # directory as it does by default, the floor the directory.
                store, bundle = system_store_with(ca, os.path.join(tmp, "certs"))
                env["SSL_CERT_DIR"] = store
                curl_trust = ["--cacert", bundle, "--capath", store]
                floor_trust = ["--capath", store]
            else:
                env["SSL_CERT_FILE"] = ca
                curl_trust = ["--cacert", ca]
                floor_trust = ["--cacert", ca]
            restore = lambda: shutil.copyfile(pristine, db)  # noqa: E731
            ours = [binary, "cli-usage-analytics", "collect", "-q", "-t", "600"]
            theirs = ["sh", "-c",
                      "db=$0 url=$1; shift; "
                      "sqlite3 -json \"$db\" 'SELECT * FROM dral_cli_operations' | "
                      "curl -sS --fail -o /dev/null \"$@\" -H 'Content-Type: application/json' "
                      "--data-binary @- \"$url\" && sqlite3 \"$db\" 'DELETE FROM dral_cli_operations'",
                      db, url + ENDPOINT] + curl_trust
            name = "collect (%s rows%s)" % (format(rows, ","), ", system CAs" if system_store else "")
            our_posts, ours_size = posted(tmp, ours, env, restore)
            _, theirs_size = posted(tmp, theirs, env, restore)
            floor = floor_command(binary, receiver_bin, tmp, host, ours, db, floor_trust, url + ENDPOINT, env,
                                  restore)
            peer_row, floor_row = compare_peers(name, ours, [("pipeline", theirs, restore), ("floor", floor, restore)],
                                                runs=runs, warmup=1, env=env, setup_a=restore)
            row = dict(peer_row)
            row["body_mib"] = ours_size / 2**20
            row["batches"] = our_posts
            row["rows"] = rows
            row["trust"] = "system + test CA" if system_store else "test CA"
            row["floor_wall_s"] = floor_row["b_wall_ms"] / 1000
            row["floor_cpu_s"] = floor_row["b_cpu_s"]
            row["floor_cpu_ratio"] = floor_row["cpu_ratio"]  # ours / floor, pair by pair
            row["floor_rss_mib"] = floor_row["b_rss_mib"]
            print("%s: ours %.1f MiB in %d batches, peer's %.1f MiB in one; database %.1f MiB" %
                  (name, ours_size / 2**20, our_posts, theirs_size / 2**20, os.path.getsize(pristine) / 2**20))
            # The last run of all was the floor's: ours must have left no row either.
            restore()
            subprocess.run(ours, env=env, check=True, stdout=subprocess.DEVNULL)
            left = subprocess.run(["sqlite3", db, "SELECT count(*) FROM dral_cli_operations"],
                                  capture_output=True, text=True, check=True).stdout.strip()
            if left != "0":
                raise SystemExit("%s: %s rows left after a run" % (name, left))
        finally:
            receiver.terminate()
            receiver.wait()
    return row, "sqlite3 -json | curl --data-binary @-"


def print_collect_table(rows):
    """The collect rows as the goal states them: ratios, memory, batches, CPU per million rows, and the floor."""
    header = (f"{'collect':<34} {'trust':<16} {'wall ratio':>10} {'CPU ratio':>9} {'ours/floor CPU':>14} "
              f"{'ours MiB':>8} {'peer MiB':>8} {'batches':>7} {'CPU s/1M rows: ours':>19} {'peer':>7} {'floor':>7} "
              f"{'floor/peer CPU':>14}")
    print(header)
    print("-" * len(header))
    for row in rows:
        per_million = 1_000_000 / row["rows"]
        print(f"{row['name']:<34} {row['trust']:<16} {row['ratio']:>10.2f} {row['cpu_ratio']:>9.2f} "
              f"{row['floor_cpu_ratio']:>14.2f} {row['a_rss_mib']:>8.1f} {row['b_rss_mib']:>8.1f} "
              f"{row['batches']:>7d} {row['a_cpu_s'] * per_million:>19.2f} {row['b_cpu_s'] * per_million:>7.2f} "
              f"{row['floor_cpu_s'] * per_million:>7.2f} {row['floor_cpu_s'] / row['b_cpu_s']:>14.2f}")
    print("(ratios: medians pair by pair of %s interleaved runs of ours, the peer and the floor; peer: "
          "sqlite3 -json | curl, then sqlite3 DELETE; floor: bench/drain_floor.cpp, every value read, "
          "encoded byte for byte as ours by a lean encoder, posted from memory in our batches on one "
          "connection, deleted 20,000 rows a transaction: the least any drain does; trust: system + test CA "
          "is a copy of the system's hashed directory and bundle with the test CA added, for all three)" %
          "/".join(sorted({str(row["runs"]) for row in rows})))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bin/telemetry"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    system_store = len(sys.argv) > 4 and sys.argv[4] == "system"
    row, peer = run(binary, rows, pairs, system_store)
    print_table([row], {row["name"]: peer})
    print_collect_table([row])


if __name__ == "__main__":
    main()
