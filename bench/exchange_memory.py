#!/usr/bin/env python3
"""Resident memory and wall time of the LAN exchange on the seeded ten-year journal.

Seeds the journal `bench/run` uses (or reuses it), starts the server on it, opens a LAN
session on this machine and runs, each ROUNDS times:
  empty  a peer with no rows: the whole journal comes back (the full reply);
  full   a peer holding the same journal: its whole export goes in (every row is
         skipped as no newer) and the whole journal comes back;
  nested a body of one array nested DEPTH levels deep outside the rows (refused).
For each it prints the reply status and size, the wall time, VmRSS right before, and the
peak resident size during the request (VmHWM, reset before each request through
/proc/PID/clear_refs, and VmRSS sampled every 5 ms as a cross-check).

Usage: bench/exchange_memory.py [--build DIR] [--server PATH] [--rounds N] [--nested-mib M]
       [--cases empty,full,nested]
Environment as bench/run: TAVVIK_BENCH_PHOTOS_MB (default 200), TAVVIK_BENCH_EXPENSES
(default 20000), TAVVIK_BENCH_DIR. Traffic goes only to this machine's addresses.
"""
import argparse
import http.client
import json
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOKEN = "bench-exchange-" + "0123456789abcdef" * 2


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def reset_hwm(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class Sampler:
    def __init__(self, pid):
        self.pid, self.peak, self.stop_flag = pid, 0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop_flag.is_set():
            self.peak = max(self.peak, status_kb(self.pid, "VmRSS"))
            time.sleep(0.005)

    def stop(self):
        self.stop_flag.set()
        self.thread.join(2)
        return self.peak


def request(host, port, method, path, body=None, headers=None, timeout=600):
    c = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def journal_dir(build):
    photos = os.environ.get("TAVVIK_BENCH_PHOTOS_MB", "200")
    expenses = os.environ.get("TAVVIK_BENCH_EXPENSES", "20000")
    tmp = os.environ.get("TMPDIR", "/tmp")
    journal = os.environ.get("TAVVIK_BENCH_DIR", f"{tmp}/tavvik-bench-journal-{photos}mb-{expenses}")
    if not os.path.exists(os.path.join(journal, "tavvik.db")):
        subprocess.run([os.path.join(build, "bin", "tavvik-bench-seed"), "--data-dir", journal,
                        "--pets", "5", "--years", "10", "--expenses", expenses,
                        "--photos-mb", photos], check=True)
    return journal


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--server", default=None)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--nested-mib", type=float, default=38)
    ap.add_argument("--cases", default="empty,full,nested")
    args = ap.parse_args()
    server = args.server or os.path.join(args.build, "bin", "tavvik-server")
    journal = journal_dir(args.build)

    proc = subprocess.Popen([server, "--data-dir", journal, "--port", "0", "--token", TOKEN],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        info = json.loads(proc.stdout.readline())
        threading.Thread(target=proc.stdout.read, daemon=True).start()
        port = int(info["base_url"].rsplit(":", 1)[1].split("/")[0])
        auth = {"Authorization": "Bearer " + TOKEN}
        for _ in range(200):
            try:
                if request("127.0.0.1", port, "GET", "/health", timeout=2)[0] == 200:
                    break
            except OSError:
                time.sleep(0.05)
        status, body = request("127.0.0.1", port, "POST", "/api/v1/sync/lan/start", headers=auth)
        lan = json.loads(body)
        host, lan_port = lan["lan_url"][len("http://"):].split(":")
        lan_port = int(lan_port.strip("/"))
        paired = {"X-Pair-Token": lan["pair_token"], "Content-Type": "application/json"}
        time.sleep(1.0)  # let start-up work (the due-reminder scan) settle

        empty = json.dumps({"device_id": "bench", "generated_at": "2026-01-01T00:00:00.000Z",
                            "tables": {}, "media_manifest": []}).encode()
        status, reply = request(host, lan_port, "POST", "/lan-sync/exchange", empty, paired)
        assert status == 200, (status, reply[:200])
        delta = json.loads(reply)["server_delta"]
        rows = sum(len(v) for v in delta["tables"].values())
        full = json.dumps(delta, separators=(",", ":")).encode()
        depth = int(args.nested_mib * (1 << 20) / 2)
        nested = (b'{"device_id":"a","generated_at":"x","tables":{},"media_manifest":[],"x":'
                  + b"[" * depth + b"]" * depth + b"}")
        del delta, reply

        print(f"server {server}\njournal {journal}: {rows} rows; "
              f"full body {len(full) / 1e6:.1f} MB; nested body {len(nested) / (1 << 20):.1f} MiB")
        print("| run | status | reply MB | wall s | RSS before MiB | peak MiB (HWM) | peak MiB (sampled) "
              "| peak / before | peak - before MiB |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        cases = {"empty": empty, "full": full, "nested": nested}
        for name in args.cases.split(","):
            payload = cases[name]
            for _ in range(args.rounds):
                time.sleep(0.3)
                before = status_kb(proc.pid, "VmRSS")
                hwm_ok = reset_hwm(proc.pid)
                sampler = Sampler(proc.pid)
                t0 = time.monotonic()
                status, reply = request(host, lan_port, "POST", "/lan-sync/exchange", payload, paired)
                wall = time.monotonic() - t0
                sampled = sampler.stop()
                hwm = status_kb(proc.pid, "VmHWM") if hwm_ok else 0
                peak = max(hwm, sampled)
                print(f"| {name} | {status} | {len(reply) / 1e6:.1f} | {wall:.2f} | {before / 1024:.0f} | "
                      f"{hwm / 1024:.0f} | {sampled / 1024:.0f} | {peak / before:.2f}× | "
                      f"{(peak - before) / 1024:.0f} |", flush=True)
                del reply
        print(f"after: VmRSS {status_kb(proc.pid, 'VmRSS') / 1024:.0f} MiB")
    finally:
        proc.kill()
        proc.wait()


if __name__ == "__main__":
    sys.exit(main())
