#!/usr/bin/env python3
"""A crowd of writers during an import that holds the journal's write lock for seconds.

The archive is the journal's own export with ROWS extra weight rows in its
database, so the import's copy holds the write lock for a while (about 6 s a
million rows on the machine of bench/README.md). While it runs, WRITERS
threads post weights (each on a new connection, 20 ms apart) and four readers
time a fresh request every 0.25 s: GET /health, GET /api/v1/pets, a second
pet's weights, and a file from the LAN server. The bench prints the import's
status and the write-lock window the server logged, what the writes were
answered and their longest wait, and per reader its longest answer and the
answers over 1 s or not 2xx. Then the server is killed (kill -9) and started
again, and every write that was answered 201 must be in the journal.

With `--kill`, the kill comes while the crowd waits (no write answered for
1.5 s while the import runs) instead of after the import.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).
Loopback only (and the LAN server's own address on this machine); every
request has a deadline, and the run ends by itself.

Usage: python3 bench/import_crowd.py ROWS WRITERS [--mode merge|overwrite] [--kill]
"""
import argparse
import collections
import http.client
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

SERVER = os.environ.get("TAVVIK_SERVER", os.path.abspath("build/bin/tavvik-server"))
ROOT = os.path.join(os.environ.get("PROBE_ROOT", os.path.join(tempfile.gettempdir(), "tavvik-probes")),
                    "import-crowd")
TOKEN = "probe-token-" + "c0ffee42" * 4
WINDOW = re.compile(r"write lock was held for (\d+) ms")


def say(*a):
    print(*a, flush=True)


class Srv:
    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.proc = subprocess.Popen([SERVER, "--data-dir", data_dir, "--port", "0", "--token", TOKEN],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ, TAVVIK_LOG="info"))
        line = self.proc.stdout.readline().decode()
        if not line:
            sys.exit("the server did not start: " + self.proc.stderr.read().decode()[-2000:])
        self.port = urllib.parse.urlparse(json.loads(line)["base_url"]).port
        self.windows = []
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for raw in self.proc.stderr:
            m = WINDOW.search(raw.decode(errors="replace"))
            if m:
                self.windows.append(int(m.group(1)))

    def request(self, method, path, body=None, ctype="application/json", timeout=60, auth=True):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            headers = {"Authorization": "Bearer " + TOKEN} if auth else {}
            if body is not None:
                headers["Content-Type"] = ctype
            c.request(method, path, body=body, headers=headers)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def json(self, method, path, obj=None, expect=200):
        status, body = self.request(method, "/api/v1" + path,
                                    None if obj is None else json.dumps(obj).encode())
        if status != expect:
            sys.exit(f"{method} {path}: {status} {body[:200]!r}")
        return json.loads(body) if body else None

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(30)


def multipart(name, data, ctype):
    b = "tavvik-crowd-boundary"
    body = (f"--{b}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            f"Content-Type: {ctype}\r\n\r\n").encode() + data + f"\r\n--{b}--\r\n".encode()
    return body, f"multipart/form-data; boundary={b}"


PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6300010000000500010d0a2db40000000049454e44ae426082")


def archive_with_rows(srv, pet, rows, work):
    status, exported = srv.request("GET", "/api/v1/backup/export", timeout=300)
    if status != 200:
        sys.exit(f"export: {status}")
    src = zipfile.ZipFile(io.BytesIO(exported))
    path = os.path.join(work, "archive.db")
    with open(path, "wb") as f:
        f.write(src.read("tavvik.db"))
    con = sqlite3.connect(path, isolation_level=None)
    con.execute(f"""WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < {rows})
      INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, notes, created_at, updated_at)
      SELECT printf('big%09d', x), ?, 5.0, '2020-01-01', 'home', 'big row ' || x,
             '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z' FROM c""", (pet,))
    con.execute("VACUUM")
    con.close()
    with open(path, "rb") as f:
        db = f.read()
    os.remove(path)
    manifest = json.loads(src.read("manifest.json"))
    import hashlib
    manifest["db_sha256"] = hashlib.sha256(db).hexdigest()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("tavvik.db", db)
        for n in src.namelist():
            if n.startswith("uploads/"):
                z.writestr(n, src.read(n))
        z.writestr("manifest.json", json.dumps(manifest))
    return out.getvalue(), len(db)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rows", type=int)
    ap.add_argument("writers", type=int)
    ap.add_argument("--mode", default="merge", choices=["merge", "overwrite"])
    ap.add_argument("--kill", action="store_true")
    a = ap.parse_args()
    work = os.path.join(ROOT, a.mode)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    data = os.path.join(work, "data")
    srv = Srv(data)
    pets = [srv.json("POST", "/pets", {"name": f"Crowd {i}", "species": "cat"}, 201)["id"] for i in range(2)]
    for p in pets:
        for k in range(10):
            srv.json("POST", f"/pets/{p}/weights", {"weight_kg": 4 + k / 10, "recorded_at": "2024-02-01"}, 201)
    body, ctype = multipart("a.png", PNG, "image/png")
    status, up = srv.request("POST", "/api/v1/uploads", body, ctype)
    if status != 201:
        sys.exit(f"upload: {status}")
    upname = json.loads(up)["filename"]
    lan = srv.json("POST", "/sync/lan/start")
    lan_url = urllib.parse.urlparse(lan["lan_url"])
    arc, dbsize = archive_with_rows(srv, pets[0], a.rows, work)
    say(f"archive {len(arc) >> 20} MiB (database {dbsize >> 20} MiB, +{a.rows} rows), "
        f"{a.writers} writers, {a.mode}, LAN {lan_url.hostname}:{lan_url.port}")

    t0 = time.monotonic()
    now = lambda: time.monotonic() - t0
    stop = threading.Event()
    lock = threading.Lock()
    acked, answers, write_waits = [], collections.Counter(), []

    def writer(i):
        k = 0
        while not stop.is_set():
            k += 1
            note = f"crowd-{i}-{k}"
            start = now()
            try:
                st, _ = srv.request("POST", f"/api/v1/pets/{pets[0]}/weights", json.dumps(
                    {"weight_kg": 5, "recorded_at": "2024-01-01", "notes": note}).encode(), timeout=900)
            except Exception as e:  # noqa: BLE001 - the kind of failure is what is counted
                st = type(e).__name__
            with lock:
                answers[st] += 1
                write_waits.append(now() - start)
                if st == 201:
                    acked.append((note, now()))
            time.sleep(0.02)

    def lan_file():
        c = http.client.HTTPConnection(lan_url.hostname, lan_url.port, timeout=120)
        try:
            c.request("GET", f"/lan-sync/files/{upname}", headers={"X-Pair-Token": lan["pair_token"]})
            r = c.getresponse()
            r.read()
            return r.status
        finally:
            c.close()

    reads = collections.defaultdict(list)
    readers = {"health": lambda: srv.request("GET", "/health", auth=False, timeout=120)[0],
               "pets": lambda: srv.request("GET", "/api/v1/pets", timeout=120)[0],
               "weights-pet2": lambda: srv.request("GET", f"/api/v1/pets/{pets[1]}/weights", timeout=120)[0],
               "lan-file": lan_file}

    def reader(name):
        while not stop.is_set():
            start = now()
            try:
                st = readers[name]()
            except Exception as e:  # noqa: BLE001
                st = type(e).__name__
            reads[name].append((round(start, 2), round(now() - start, 3), st))
            time.sleep(0.25)

    imp = {}

    def do_import():
        body, ctype = multipart("a.zip", arc, "application/zip")
        start = now()
        try:
            st, b = srv.request("POST", f"/api/v1/backup/import?mode={a.mode}", body, ctype, timeout=1200)
            imp.update(status=st, body=b[:200])
        except Exception as e:  # noqa: BLE001
            imp.update(status=type(e).__name__)
        imp.update(seconds=round(now() - start, 2), ended=now())

    threads = [threading.Thread(target=reader, args=(n,), daemon=True) for n in readers]
    importer = threading.Thread(target=do_import, daemon=True)
    for t in threads:
        t.start()
    importer.start()
    time.sleep(0.3)
    crowd = [threading.Thread(target=writer, args=(i,), daemon=True) for i in range(a.writers)]
    for t in crowd:
        t.start()
    if a.kill:
        while importer.is_alive() and now() < 1200:
            time.sleep(0.2)
            with lock:
                last = max([t for _, t in acked] or [0])
            if now() - last > 1.5 and now() > 2:
                break
        say(f"kill -9 at {now():.2f} s")
        srv.kill9()
        time.sleep(1)
    else:
        importer.join(1200)
        time.sleep(3)
    stop.set()
    for t in crowd + threads:
        t.join(60)
    if not a.kill:
        srv.kill9()
    say("import:", imp, "write lock held (logged):", srv.windows, "ms")
    with lock:
        say(f"writes: {dict(answers)}; acked {len(acked)}; longest wait {max(write_waits or [0]):.2f} s")
    for name, got in reads.items():
        bad = [x for x in got if not isinstance(x[2], int) or x[2] >= 300 or x[1] > 1.0]
        say(f"read {name}: {len(got)} answers, longest {max([x[1] for x in got] or [0]):.3f} s, "
            f"over 1 s or not 2xx: {len(bad)} {bad[:4]}")
    srv = Srv(data)
    srv.kill9()
    con = sqlite3.connect(f"file:{os.path.join(data, 'tavvik.db')}?mode=ro", uri=True)
    have = {r[0] for r in con.execute("SELECT notes FROM weight_logs WHERE notes LIKE 'crowd-%'")}
    integrity = con.execute("PRAGMA integrity_check").fetchone()[0]
    con.close()
    missing = [n for n, _ in acked if n not in have]
    # An overwrite replaces what was written before its lock; only later writes must survive it.
    late = [n for n, t in acked if n not in have and imp.get("ended") and t > imp["ended"]]
    say(f"after kill -9 and restart: integrity {integrity}; acked {len(acked)}, missing {len(missing)} "
        f"(acked after the import's answer: {len(late)})")


if __name__ == "__main__":
    main()
