"""Retry-After fleet: how many requests an overloaded collection service gets
from a fleet of clients, when it asks them to back off and when it does not.

    python3 bench/retry_after_fleet.py [build/bin/telemetry] [homes] [runs] [seconds]

Each of `homes` clients (default 50) is a scratch HOME of its own: a
configuration that opts in and a usage database with a few operations. In
`runs` rounds (default 5), every client runs `collect` once, as the host
tool does after a command. The service is build/bin/collect_receiver,
answering every request "503 Service Unavailable":

- "asks to wait": with "Retry-After: <seconds>" (default 60);
- "never asks":   without the header, the service that never asks, where
                  the program behaves as it always did.

Printed: per service, the collects run, the requests the service received,
how many runs failed (turned away) and how many succeeded without sending
(they waited). The program reaches the receiver under its built-in
production host name through the receiver's CONNECT proxy (HTTPS_PROXY) and
trusts its test authority (SSL_CERT_FILE), as in bench/collect_bench.py.
"""

import os
import re
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import build_setting, start_receiver  # noqa: E402


def make_home(path):
    os.makedirs(os.path.join(path, ".config", "dral"))
    db = os.path.join(path, "usage.db")
    with open(os.path.join(path, ".config", "dral", "config.yaml"), "w") as f:
        f.write('cli:\n    ceipOptIn: "true"\n    telemetry:\n        source: %s\n' % db)
    with sqlite3.connect(db) as conn:
        conn.execute("CREATE TABLE dral_cli_operations(command TEXT, exit_code INTEGER)")
        conn.executemany("INSERT INTO dral_cli_operations VALUES (?, ?)",
                         [("dral login", 0), ("dral cluster list", 0), ("dral logout", 1)])
    conn.close()


def requests_received(workdir):
    try:
        with open(os.path.join(workdir, "requests.log")) as f:
            return sum(1 for line in f if line.strip())
    except OSError:
        return 0


def fleet(binary, receiver_bin, host, homes, runs, receiver_args):
    """Runs the fleet against one service; returns (collects, requests, failed, waited)."""
    with tempfile.TemporaryDirectory() as tmp:
        receiver, _, proxy = start_receiver(receiver_bin, tmp, host, receiver_args)
        try:
            home_dirs = [os.path.join(tmp, "home-%02d" % i) for i in range(homes)]
            for home in home_dirs:
                make_home(home)
            failed = waited = 0
            for _ in range(runs):
                for home in home_dirs:
                    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                           "SSL_CERT_FILE": os.path.join(tmp, "ca.pem"),
                           "HTTPS_PROXY": "http://127.0.0.1:%d" % proxy}
                    status = subprocess.run([binary, "cli-usage-analytics", "collect", "-q"], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL).returncode
                    if status == 0:
                        waited += 1
                    elif status == 1:
                        failed += 1
                    else:
                        raise SystemExit("collect ended with status %d" % status)
            return homes * runs, requests_received(tmp), failed, waited
        finally:
            receiver.terminate()
            receiver.wait()


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/telemetry")
    homes = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    seconds = sys.argv[4] if len(sys.argv) > 4 else "60"
    receiver_bin = os.path.join(os.path.dirname(binary), "collect_receiver")
    url = build_setting(binary, "LUMBROOK_PRODUCTION_URL", "https://lumbrook.example")
    host = re.sub(r"^https://([^:/]+).*$", r"\1", url)

    services = [
        ("503, Retry-After: %s (asks to wait)" % seconds, ["--status", "503", "--retry-after", seconds]),
        ("503, no Retry-After (never asks)", ["--status", "503"]),
    ]
    print("%d clients (scratch homes), %d collects each" % (homes, runs))
    header = f"{'service':<36} {'collects':>9} {'requests':>9} {'failed':>7} {'waited':>7}"
    print(header)
    print("-" * len(header))
    for name, args in services:
        collects, received, failed, waited = fleet(binary, receiver_bin, host, homes, runs, args)
        print(f"{name:<36} {collects:>9} {received:>9} {failed:>7} {waited:>7}")


if __name__ == "__main__":
    main()
