#!/usr/bin/env python3
"""Writes sent while a LAN exchange applies: what they are answered, how long reads wait, what is kept.

  writers ROWS W   A peer sends ROWS new weight rows (a first exchange between two
                   long-kept journals is of this size) while W writers post weights on
                   the API, each every 50 ms on its own keep-alive connection, and a
                   reader asks a fresh connection for GET /pets every 0.25 s. Printed:
                   the exchange's status, wall time and the write-lock window the
                   server logged ("write lock was held for N ms"; absent from builds
                   before that line), the writers' status counts and longest wait, the
                   reads' longest wait; after a restart, whether every acknowledged
                   write and every exchanged row is there.
  overlap ROWS     Exchanges of ROWS new rows each and merge imports of the journal's
                   own export, started 0.3 s apart in the orders exchange-import,
                   import-exchange, exchange-exchange and exchange-exchange-import,
                   with 4 writers throughout: every one answered as usual (none
                   waits for another forever), and the same checks after a restart.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).
Traffic goes to this machine only: loopback, and the address the LAN server
binds here. Every request has a deadline.

Usage: python3 bench/exchange_writes.py writers ROWS W
       python3 bench/exchange_writes.py overlap ROWS
"""
import argparse
import http.client
import json
import os
import shutil
import sqlite3
import threading
import time
import urllib.parse

from import_writes import ROOT as IMPORT_ROOT, Srv, Writer, say

ROOT = os.path.join(os.path.dirname(IMPORT_ROOT), "exchange-writes")
NOTE = "beside an exchange"


class Lan:
    """The server's LAN session, spoken to as a peer."""

    def __init__(self, srv):
        status, body = srv.call("POST", "/sync/lan/start")
        if status != 200:
            raise RuntimeError(f"LAN start answered {status}")
        lan = json.loads(body)
        url = urllib.parse.urlparse(lan["lan_url"])
        self.host, self.port, self.token = url.hostname, url.port, lan["pair_token"]

    def exchange(self, body):
        """Gives (status, seconds)."""
        t0 = time.monotonic()
        c = http.client.HTTPConnection(self.host, self.port, timeout=1800)
        try:
            c.request("POST", "/lan-sync/exchange", body=body,
                      headers={"X-Pair-Token": self.token, "Content-Type": "application/json"})
            r = c.getresponse()
            r.read()
            status = r.status
        except (OSError, http.client.HTTPException) as e:
            status = type(e).__name__
        c.close()
        return status, time.monotonic() - t0


def payload(pet, tag, rows):
    stamp = "2026-01-01T00:00:00.000Z"
    return json.dumps({"device_id": "bench-peer", "generated_at": stamp, "media_manifest": [],
                       "tables": {"weight_logs": [
                           {"id": f"{tag}{i:09d}", "pet_id": pet, "weight_kg": 4.5, "recorded_at": "2023-01-01",
                            "source_type": "home", "source_name": None, "bcs_score": None, "notes": f"{tag} {i}",
                            "created_at": stamp, "updated_at": stamp, "deleted_at": None}
                           for i in range(rows)]}}).encode()


class Reader:
    """GET /pets on a fresh connection every 0.25 s; keeps the longest wait and any failure."""

    def __init__(self, srv):
        self.srv, self.longest, self.count, self.bad = srv, 0.0, 0, []
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop_flag.is_set():
            t0 = time.monotonic()
            try:
                status, _ = self.srv.call("GET", "/pets", timeout=300)
            except (OSError, http.client.HTTPException) as e:
                status = type(e).__name__
            self.longest = max(self.longest, time.monotonic() - t0)
            self.count += 1
            if status != 200:
                self.bad.append(status)
            time.sleep(0.25)

    def finish(self):
        self.stop_flag.set()
        self.thread.join(320)


def start(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    srv = Srv(os.path.join(folder, "data"))
    pets = []
    for name in ("Mochi", "Peer"):
        status, body = srv.call("POST", "/pets", {"name": name, "species": "cat"})
        if status != 201:
            raise RuntimeError(f"pet answered {status}: {body[:200]}")
        pets.append(json.loads(body)["id"])
    return srv, pets


def windows(srv, seen):
    return ", ".join(f"{w} ms" for w in srv.windows[seen:]) or "not logged"


def kept(folder, writers, tags, rows):
    """Restarts the server on the journal and counts what it holds."""
    srv = Srv(os.path.join(folder, "data"))
    srv.stop()
    db = sqlite3.connect(os.path.join(folder, "data", "tavvik.db"))
    acked = sum(w.codes[201] for w in writers)
    have = db.execute("SELECT count(*) FROM weight_logs WHERE notes LIKE ?", (NOTE + " %",)).fetchone()[0]
    say(f"after a restart: integrity {db.execute('PRAGMA integrity_check').fetchone()[0]}; "
        f"acknowledged writes {acked}, present {have}")
    for tag in tags:
        n = db.execute("SELECT count(*) FROM weight_logs WHERE id LIKE ?", (tag + "%",)).fetchone()[0]
        say(f"  exchange {tag}: {n} of {rows} rows")
    db.close()


def writers_case(rows, count):
    folder = os.path.join(ROOT, "writers")
    srv, (pet, peer) = start(folder)
    try:
        lan = Lan(srv)
        body = payload(peer, "XW", rows)
        say(f"exchange body {len(body) >> 20} MiB, {rows} rows; {count} writers")
        writers = [Writer(srv, pet, NOTE) for _ in range(count)]
        reader = Reader(srv)
        time.sleep(1)
        seen = len(srv.windows)
        status, seconds = lan.exchange(body)
        time.sleep(1)
        for w in writers:
            w.finish()
        reader.finish()
        codes = sum((w.codes for w in writers), start=type(writers[0].codes)())
        say(f"exchange {status} in {seconds:.2f} s; write lock {windows(srv, seen)}")
        say(f"writers {dict(codes)}, longest wait {max(w.longest for w in writers):.2f} s; "
            f"reads {reader.count}, longest {reader.longest:.2f} s, failed {reader.bad[:5]}")
        for b in [b for w in writers for b in w.bad][:5]:
            say("  ", b)
    finally:
        srv.stop()
    kept(folder, writers, ["XW"], rows)
    shutil.rmtree(folder, ignore_errors=True)


def overlap_case(rows):
    folder = os.path.join(ROOT, "overlap")
    srv, (pet, peer) = start(folder)
    tags = []
    try:
        lan = Lan(srv)
        status, _ = lan.exchange(payload(peer, "X0", rows))
        tags.append("X0")
        archive = os.path.join(folder, "export.tavvik")
        srv.export_to(archive)
        say(f"journal of {rows} exchanged rows ({status}); archive {os.path.getsize(archive) >> 20} MiB")
        writers = [Writer(srv, pet, NOTE) for _ in range(4)]
        for rnd, order in enumerate(["XI", "IX", "XX", "XXI"]):
            seen = len(srv.windows)
            results, threads = {}, []
            for j, what in enumerate(order):
                name = "import" if what == "I" else f"X{rnd + 1}{j}"
                if what == "I":
                    job = lambda name=name: results.__setitem__(name, srv.import_file("merge", archive)[::2])
                else:
                    tags.append(name)
                    body = payload(peer, name, rows)
                    job = lambda name=name, body=body: results.__setitem__(name, lan.exchange(body))
                threads.append(threading.Thread(target=job, daemon=True))
                threads[-1].start()
                time.sleep(0.3)
            for t in threads:
                t.join(1900)
            say(f"{order}: " + "; ".join(f"{n} {s} in {t:.2f} s" for n, (s, t) in results.items())
                + f"; write locks {windows(srv, seen)}")
        for w in writers:
            w.finish()
        codes = sum((w.codes for w in writers), start=type(writers[0].codes)())
        say(f"writers {dict(codes)}, longest wait {max(w.longest for w in writers):.2f} s")
        for b in [b for w in writers for b in w.bad][:5]:
            say("  ", b)
    finally:
        srv.stop()
    kept(folder, writers, tags, rows)
    shutil.rmtree(folder, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=["writers", "overlap"])
    p.add_argument("rows", type=int)
    p.add_argument("writers", type=int, nargs="?", default=20)
    a = p.parse_args()
    if a.what == "writers":
        writers_case(a.rows, a.writers)
    else:
        overlap_case(a.rows)


if __name__ == "__main__":
    main()
