#!/usr/bin/env python3
"""Where a server's memory sits after load rounds, and whether it comes back.

Starts build/bin/tavvik-server on a fresh journal (seeded as the reliability
load probe seeds it), then runs --rounds rounds of the probe's mixed load
(--conns keep-alive connections for --seconds, reads and writes) on the same
server. Before the first round and after each one (--settle seconds after
the last request, so the server's idle hook has run) it prints:

  rss      VmRSS, and VmRSS 1 s after the round as the probe reads it
  smaps    resident KiB by kind of mapping: the main heap, the other malloc
           arenas (64 MiB-aligned anonymous mappings), 8 MiB thread stacks
           (their touched pages), other anonymous mappings, files
  threads  threads in the process, and descriptors open on tavvik.db (not
           the count of connections: SQLite keeps a closed connection's
           descriptor for the next open while others hold locks on the file)
  sqlite   with --gdb: sqlite3_memory_used() and the page cache's share,
           read by attaching gdb for a moment (no readout is built in)

The load itself comes from the probe folder (--probes, default
../shared/probes, or ../../shared/probes from a worktree), so both measure the same traffic. Every loop is bounded;
traffic goes to 127.0.0.1 only.
Run from the checkout: python3 bench/load_memory.py [--rounds 5] [--seconds 60] [--gdb]
"""
import argparse
import multiprocessing as mp
import os
import re
import resource
import shutil
import subprocess
import sys
import time


def smaps(pid):
    """Resident KiB by kind of mapping."""
    out = {"heap": 0, "arenas": 0, "stacks": 0, "stacks_n": 0, "anon": 0, "files": 0}
    cur = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if m:
                start, end = int(m.group(1), 16), int(m.group(2), 16)
                perms, name = m.group(3), m.group(4).strip()
                if name == "[heap]":
                    kind = "heap"
                elif name.startswith("/"):
                    kind = "files"
                elif name:
                    kind = "anon"
                elif start % (64 << 20) == 0 and perms.startswith("rw"):
                    kind = "arenas"  # a glibc arena's heap is aligned to its 64 MiB size
                elif end - start == 8 << 20 and perms.startswith("rw"):
                    kind = "stacks"
                    out["stacks_n"] += 1
                else:
                    kind = "anon"
                cur = kind
            elif line.startswith("Rss:") and cur:
                out[cur] += int(line.split()[1])
    return out


def db_fds(pid, db):
    n = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == db:
                n += 1
        except OSError:
            pass
    return n


def sqlite_readout(pid):
    """sqlite3_memory_used() and the page cache's bytes, via gdb."""
    script = [
        "set $p = (long long*)malloc(16)",
        "call (int)sqlite3_status64(0, $p, $p + 1, 0)",
        "printf \"MEM %lld %lld\\n\", $p[0], $p[1]",
        "call (int)sqlite3_status64(2, $p, $p + 1, 0)",
        "printf \"PCACHE %lld %lld\\n\", $p[0], $p[1]",
        "call (void)free($p)",
        "call (void)malloc_stats()",
    ]
    args = ["gdb", "-p", str(pid), "-batch", "-nx"]
    for s in script:
        args += ["-ex", s]
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    got = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if parts and parts[0] in ("MEM", "PCACHE"):
            got[parts[0]] = (int(parts[1]) // 1024, int(parts[2]) // 1024)
    return got


def report(label, s, db, use_gdb):
    m = smaps(s.pid)
    line = (f"{label}: RSS {s.rss_kb() // 1024} MiB; KiB heap {m['heap']} arenas {m['arenas']} "
            f"stacks {m['stacks']} ({m['stacks_n']}) anon {m['anon']} files {m['files']}; "
            f"threads {len(os.listdir(f'/proc/{s.pid}/task'))} db fds {db_fds(s.pid, db)}")
    if use_gdb:
        s.tail.clear()
        g = sqlite_readout(s.pid)
        if g:
            line += (f"; sqlite KiB used {g['MEM'][0]} (high {g['MEM'][1]}) page cache {g['PCACHE'][0]} "
                     f"(high {g['PCACHE'][1]})")
        # malloc_stats() wrote to the server's stderr: system and in-use bytes per arena
        time.sleep(0.2)
        nums = [int(x.split()[-1]) // 1024 for x in list(s.tail) if re.match(r"^(system|in use) bytes", x)]
        if nums:
            line += "; malloc KiB per arena (system/in use) " + " ".join(
                f"{nums[i]}/{nums[i + 1]}" for i in range(0, len(nums) - 3, 2))
    print(line, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--conns", type=int, default=200)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--procs", type=int, default=4)
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--gdb", action="store_true")
    ap.add_argument("--probes", default=next((p for p in ("../shared/probes", "../../shared/probes")
                                              if os.path.isfile(os.path.join(p, "load.py"))), "../shared/probes"))
    a = ap.parse_args()
    sys.path.insert(0, os.path.abspath(a.probes))
    sys.dont_write_bytecode = True
    import common
    import load

    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    d = os.path.join(common.WORK, "load-memory")
    shutil.rmtree(d, ignore_errors=True)
    s = common.Srv(d)
    try:
        pets, _ = common.seed_journal(s, pets=6, weights=300, records=20, uploads=3)
        db = os.path.realpath(s.db_path)
        time.sleep(a.settle)
        report("start", s, db, a.gdb)
        for rnd in range(a.rounds):
            q = mp.Queue()
            per = [a.conns // a.procs + (1 if i < a.conns % a.procs else 0) for i in range(a.procs)]
            ps = [mp.Process(target=load.worker, args=(s.port, pets, n, a.seconds, rnd * 100 + i + 1, q))
                  for i, n in enumerate(per)]
            for p in ps:
                p.start()
            outs = [q.get(timeout=a.seconds + 120) for _ in ps]
            for p in ps:
                p.join(30)
            t_end = time.monotonic()
            lat = sorted(x for o in outs for x in o["lat"])
            bad = sum(v for o in outs for k, v in o["codes"].items() if not 200 <= k < 300)
            errs = sum(v for o in outs for v in o["errors"].values())
            peak = s.hwm_kb() // 1024
            time.sleep(max(0.0, t_end + 1 - time.monotonic()))
            rss1 = s.rss_kb() // 1024
            time.sleep(max(0.0, t_end + a.settle - time.monotonic()))
            print(f"round {rnd + 1}: {len(lat) / a.seconds:.0f} req/s, p99 {lat[int(len(lat) * .99)] * 1000:.0f} ms, "
                  f"non-2xx {bad}, socket errors {errs}; peak {peak} MiB; RSS 1 s after {rss1} MiB", flush=True)
            report(f"round {rnd + 1} +{a.settle:g}s", s, db, a.gdb)
    finally:
        s.stop()


if __name__ == "__main__":
    main()
