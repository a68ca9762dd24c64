#!/usr/bin/env python3
"""Kill -9 during backup imports, restart on the same folder, and check.

  overwrite / merge  An archive of NEW rows and attachments is imported into a
                     journal holding OLD rows and attachments of its own.
                     Round 0 runs to the end and gives the NEW fingerprint;
                     rounds 1..N kill at a random moment in the k-th slice of
                     that duration; the commit rounds kill as soon as the
                     archive's rows are visible to a reader (right after the
                     commit), or up to --after-commit-ms later. After each restart: integrity ok; the rows are
                     OLD or NEW; a 200 before the kill means NEW; NEW means
                     every archive attachment is in `uploads`, byte for byte;
                     OLD means the old attachments are untouched; no
                     temporary file is left in `backups`.
  snapshot           Kills while the overwrite's pre-import snapshot is
                     written: every pre-import-*.db left must be a whole
                     database. Then good, kill, kill, kill, good on one folder:
                     the snapshot of the original journal must survive.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).
Prints one line per round and a tally; a sound build prints no "<--".

Usage: python3 bench/import_kill.py {overwrite,merge,snapshot} [--rounds N]
       [--commit-rounds N] [--weights N] [--uploads N] [--upload-kib N]
"""
import argparse
import collections
import hashlib
import http.client
import io
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from datetime import date, timedelta

SERVER = os.environ.get("TAVVIK_SERVER", os.path.abspath("build/bin/tavvik-server"))
ROOT = os.path.join(os.environ.get("PROBE_ROOT", os.path.join(tempfile.gettempdir(), "tavvik-probes")),
                    "import-kill")
TOKEN = "probe-token-" + "a1b2c3d4" * 4
COPY_TABLES = [
    "app_settings", "pets", "inventory_items", "food_items", "vet_clinics",
    "notification_channels", "weight_logs", "weight_alerts", "health_records",
    "care_schedules", "care_logs", "expenses", "recurring_expenses",
    "price_comparisons", "pet_food_reviews", "wiki_notes", "daily_intake_logs",
    "vital_symptom_logs", "lab_results", "photo_diary_entries", "pet_documents",
    "notification_logs",
]
DIGEST_TABLES = ["pets", "weight_logs", "health_records", "photo_diary_entries", "pet_documents"]
TEMP_PREFIXES = ("import-", "export-", "lan-upload-", "snapshot-tmp-")


def say(*a):
    print(*a, flush=True)


class Srv:
    """One tavvik-server on `data_dir`, run through the command `prefix` if given; its output is drained
    and dropped."""

    def __init__(self, data_dir, prefix=()):
        os.makedirs(data_dir, exist_ok=True)
        self.data_dir = data_dir
        self.db_path = os.path.join(data_dir, "tavvik.db")
        t0 = time.monotonic()
        self.proc = subprocess.Popen([*prefix, SERVER, "--data-dir", data_dir, "--port", "0", "--token", TOKEN],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line:
            raise RuntimeError("server did not start")
        self.port = int(json.loads(line)["base_url"].rsplit(":", 1)[1].split("/")[0])
        threading.Thread(target=lambda: self.proc.stdout.read(), daemon=True).start()
        self.start_seconds = time.monotonic() - t0

    def req(self, method, path, j=None, body=None, ctype=None, timeout=600):
        h = {"Authorization": "Bearer " + TOKEN}
        if j is not None:
            body, h["Content-Type"] = json.dumps(j).encode(), "application/json"
        elif ctype:
            h["Content-Type"] = ctype
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, "/api/v1" + path, body=body, headers=h)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def kill9(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(10)

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.kill9()


def multipart(data, filename="a.fernwhist", ctype="application/zip"):
    boundary = "----kill" + os.urandom(8).hex()
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{filename}\"\r\n"
            f"Content-Type: {ctype}\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


def expect(reply, status, what):
    if reply[0] != status:
        raise RuntimeError(f"{what}: expected {status}, got {reply[0]} {reply[1][:200]!r}")
    return json.loads(reply[1])


def seed(s, pets, weights, records, uploads, upload_kib, rng):
    urls = []
    for j in range(uploads):
        data = b"\x89PNG\r\n\x1a\n" + rng.randbytes(rng.randint(upload_kib * 512, upload_kib * 1024))
        body, ctype = multipart(data, f"seed-{j}.png", "image/png")
        urls.append(expect(s.req("POST", "/uploads", body=body, ctype=ctype), 201, "upload")["url"])
    start = date(2018, 1, 1)
    for i in range(pets):
        pid = expect(s.req("POST", "/pets", {"name": f"Pet {i}", "species": ["cat", "dog"][i % 2]}), 201, "pet")["id"]
        expect(s.req("PATCH", f"/pets/{pid}", {"avatar_url": urls[i % len(urls)]}), 200, "avatar")
        for k in range(weights):
            expect(s.req("POST", f"/pets/{pid}/weights", {"weight_kg": round(rng.uniform(1, 40), 2),
                                                          "recorded_at": (start + timedelta(days=k * 7)).isoformat()}),
                   201, "weight")
        for k in range(records):
            expect(s.req("POST", f"/pets/{pid}/health-records", {
                "record_type": "checkup", "title": f"Record {k}",
                "recorded_at": (start + timedelta(days=k * 30)).isoformat(),
                "attachment_urls": [urls[(i + k) % len(urls)]]}), 201, "record")
        expect(s.req("POST", "/diary", {"pet_id": pid, "entry_date": "2024-01-0%d" % (i % 9 + 1),
                                        "caption": "diary", "photo_urls": [urls[i % len(urls)]]}), 201, "diary")


def fingerprint(db_path):
    con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=30)
    try:
        counts = {t: con.execute(f'SELECT count(*) FROM "{t}"').fetchone()[0] for t in COPY_TABLES}
        digests = {}
        for t in DIGEST_TABLES:
            h = hashlib.sha256()
            for row in con.execute(f'SELECT * FROM "{t}" ORDER BY id'):
                h.update(repr(tuple(row)).encode("utf-8", "surrogatepass"))
            digests[t] = h.hexdigest()[:16]
    finally:
        con.close()
    return {"counts": counts, "digests": digests}


def integrity(path):
    try:
        con = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)
        try:
            return con.execute("PRAGMA integrity_check").fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error as e:
        return f"error: {e}"


def uploads_digest(data_dir):
    up = os.path.join(data_dir, "uploads")
    out = {}
    for n in sorted(os.listdir(up)) if os.path.isdir(up) else []:
        with open(os.path.join(up, n), "rb") as f:
            out[n] = hashlib.sha256(f.read()).hexdigest()[:16]
    return out


def leftovers(data_dir):
    bk = os.path.join(data_dir, "backups")
    return sorted(n for n in os.listdir(bk) if n.startswith(TEMP_PREFIXES)) if os.path.isdir(bk) else []


def build_fixture(args):
    shutil.rmtree(ROOT, ignore_errors=True)
    s = Srv(os.path.join(ROOT, "src"))
    seed(s, 6, args.weights, 20, args.uploads, args.upload_kib, random.Random(3))
    status, arch = s.req("GET", "/backup/export")
    s.stop()
    assert status == 200, status
    template = os.path.join(ROOT, "template")
    s = Srv(template)
    seed(s, 2, 30, 3, 3, 8, random.Random(9))
    s.stop()
    for n in os.listdir(os.path.join(template, "backups")):
        os.remove(os.path.join(template, "backups", n))
    z = zipfile.ZipFile(io.BytesIO(arch))
    ups = {n[8:]: hashlib.sha256(z.read(n)).hexdigest()[:16] for n in z.namelist() if n.startswith("uploads/")}
    with open(os.path.join(ROOT, "arch.db"), "wb") as f:
        f.write(z.read("tavvik.db"))
    con = sqlite3.connect(os.path.join(ROOT, "arch.db"))
    probe_pet = con.execute("SELECT id FROM pets ORDER BY rowid DESC LIMIT 1").fetchone()[0]
    con.close()
    return template, arch, ups, probe_pet


def visible(db_path, pet_id):
    try:
        con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=0.05)
        try:
            return con.execute("SELECT 1 FROM pets WHERE id = ?", (pet_id,)).fetchone() is not None
        finally:
            con.close()
    except sqlite3.Error:
        return False


def import_round(k, template, arch, mode, delay, at_commit, probe_pet, until=None):
    d = os.path.join(ROOT, f"r{k}")
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(template, d)
    s = Srv(d)
    old, old_up = fingerprint(s.db_path), uploads_digest(d)
    body, ctype = multipart(arch)
    res = {}

    def post():
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=600)
        try:
            c.request("POST", f"/api/v1/backup/import?mode={mode}", body=body,
                      headers={"Content-Type": ctype, "Authorization": "Bearer " + TOKEN})
            r = c.getresponse()
            r.read()
            res.update(status=r.status, done=time.monotonic())
        except (OSError, http.client.HTTPException) as e:
            res.update(error=type(e).__name__)
        finally:
            res["seconds"] = time.monotonic() - t0
            c.close()

    t0 = time.monotonic()
    t = threading.Thread(target=post, daemon=True)
    t.start()
    if at_commit:
        while time.monotonic() - t0 < 120 and not visible(s.db_path, probe_pet) and "status" not in res:
            time.sleep(0.0005)
        time.sleep(delay or 0)
    elif until is not None:
        while time.monotonic() - t0 < 30 and not until(d) and "status" not in res:
            time.sleep(0.002)
        time.sleep(delay or 0)
    elif delay is None:
        t.join(600)
    else:
        time.sleep(max(0, t0 + delay - time.monotonic()))
    killed_at = time.monotonic()
    s.kill9()
    t.join(10)
    replied = res.get("done", 1e18) <= killed_at
    s2 = Srv(d)
    out = {"dir": d, "old": old, "old_up": old_up, "res": res, "replied_200": replied and res.get("status") == 200,
           "kill_after": killed_at - t0, "integrity": integrity(s2.db_path), "after": fingerprint(s2.db_path),
           "up": uploads_digest(d), "leftovers": leftovers(d), "restart_s": s2.start_seconds}
    s2.stop()
    return out


def run_import(args, mode):
    template, arch, arch_ups, probe_pet = build_fixture(args)
    say(f"archive {len(arch) / 1e6:.1f} MB, {len(arch_ups)} attachments; mode {mode}")
    ref = import_round(0, template, arch, mode, None, False, probe_pet)
    if ref["res"].get("status") != 200:
        say(f"reference import failed: {ref['res']}")
        return 1
    new, base = ref["after"], ref["res"]["seconds"]
    say(f"reference: 200 in {base:.2f} s; integrity {ref['integrity']}")
    shutil.rmtree(ref["dir"], ignore_errors=True)
    tally = collections.Counter()
    rng = random.Random(args.seed)
    plan = [(k, base * (k - 1 + rng.random()) / args.rounds, False) for k in range(1, args.rounds + 1)]
    # The first commit round kills at once, the others a few milliseconds
    # later, while the attachments move in.
    plan += [(args.rounds + j, 0 if j == 1 else rng.uniform(0, args.after_commit_ms) / 1000, True)
             for j in range(1, args.commit_rounds + 1)]
    for k, delay, at_commit in plan:
        o = import_round(k, template, arch, mode, delay, at_commit, probe_pet)
        state = "NEW" if o["after"] == new else "OLD" if o["after"] == o["old"] else "MIX"
        problems = []
        if o["integrity"] != "ok":
            problems.append("integrity " + o["integrity"])
        if state == "MIX":
            problems.append("mixed state")
        if o["replied_200"] and state != "NEW":
            problems.append("acknowledged import lost")
        missing = [n for n, h in arch_ups.items() if o["up"].get(n) != h]
        if state == "NEW" and missing:
            problems.append(f"rows NEW but {len(missing)}/{len(arch_ups)} archive attachments missing or different")
        if state == "OLD" and {n: h for n, h in o["up"].items() if n in o["old_up"]} != o["old_up"]:
            problems.append("old attachments changed while rows are OLD")
        if o["leftovers"]:
            problems.append(f"leftovers after restart: {o['leftovers'][:3]}")
        tally[state] += 1
        tally["violations"] += bool(problems)
        when = f"{delay * 1000:.1f} ms after the commit" if at_commit else f"{o['kill_after']:.3f} s"
        say(f"round {k}: kill {when} (reply {o['res'].get('status', o['res'].get('error', 'none'))}); "
            f"state {state}; integrity {o['integrity']}; restart {o['restart_s']:.2f} s"
            + ("  <-- " + "; ".join(problems) if problems else ""))
        if not problems:
            shutil.rmtree(o["dir"], ignore_errors=True)
    say(f"{mode}: " + json.dumps(dict(tally)))
    return 1 if tally["violations"] else 0


def snapshot_check(path):
    tmp = os.path.join(ROOT, "snapcheck.db")
    shutil.copyfile(path, tmp)  # the file alone, as a restore would use it
    try:
        con = sqlite3.connect(tmp)
        try:
            r = con.execute("PRAGMA integrity_check").fetchone()[0]
            n = con.execute("SELECT count(*) FROM pets").fetchone()[0]
            return f"{r}, {n} pets"
        finally:
            con.close()
    except sqlite3.Error as e:
        return f"ERROR {e}"
    finally:
        os.remove(tmp)


def run_snapshot(args):
    template, arch, _, probe_pet = build_fixture(args)
    # A bigger journal makes the snapshot take longer.
    con = sqlite3.connect(os.path.join(template, "tavvik.db"))
    con.execute("CREATE TABLE IF NOT EXISTS _probe_pad(x)")
    con.execute("INSERT INTO _probe_pad SELECT randomblob(4000) FROM (WITH RECURSIVE n(i) AS "
                "(SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) SELECT i FROM n)")
    con.commit()
    con.close()
    rng = random.Random(args.seed)
    bad = 0
    for k in range(1, args.rounds + 1):
        o = import_round(k, template, arch, "overwrite", rng.uniform(0.02, 0.6), False, probe_pet)
        bk = os.path.join(o["dir"], "backups")
        snaps = [(n, snapshot_check(os.path.join(bk, n))) for n in sorted(os.listdir(bk))
                 if n.startswith("pre-import-")]
        broken = [s for s in snaps if not s[1].startswith("ok")] + [(n, "temporary") for n in o["leftovers"]]
        bad += bool(broken)
        say(f"round {k}: kill {o['kill_after']:.2f} s; snapshots {snaps}" + (f"  <-- {broken}" if broken else ""))
        shutil.rmtree(o["dir"], ignore_errors=True)
    say(f"rounds with a damaged snapshot or a temporary file left: {bad}/{args.rounds}")
    # good, kill, kill, kill, good on one folder: the first good snapshot,
    # of the original journal, must be among the three kept.
    d = os.path.join(ROOT, "seq")
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(template, d)
    bk = os.path.join(d, "backups")
    body, ctype = multipart(arch)
    first = None
    for step in ["good", "kill", "kill", "kill", "good"]:
        time.sleep(1.1)  # a new UTC second: a new snapshot name
        s = Srv(d)
        if step == "good":
            st = s.req("POST", "/backup/import?mode=overwrite", body=body, ctype=ctype)[0]
            s.stop()
            if first is None:
                first = sorted(n for n in os.listdir(bk) if n.startswith("pre-import-"))[-1]
        else:
            def post():
                try:
                    s.req("POST", "/backup/import?mode=overwrite", body=body, ctype=ctype)
                except (OSError, http.client.HTTPException):
                    pass  # killed
            t = threading.Thread(target=post, daemon=True)
            t0 = time.monotonic()
            t.start()
            # Until the snapshot is being written (under its temporary name, or
            # beside its journal where a build writes it under its own name).
            while time.monotonic() - t0 < 30 and not any(
                    n.startswith("snapshot-tmp-") or (n.startswith("pre-import-") and n.endswith("-journal"))
                    for n in os.listdir(bk)):
                time.sleep(0.002)
            time.sleep(0.05)
            s.kill9()
            t.join(5)
            st = "killed"
        say(f"{step} ({st}): " + ", ".join(f"{n} [{snapshot_check(os.path.join(bk, n))}]"
                                           for n in sorted(os.listdir(bk)) if n.startswith("pre-import-")))
    s = Srv(d)
    s.stop()
    kept = sorted(n for n in os.listdir(bk) if n.startswith("pre-import-"))
    ok = first in kept and all(snapshot_check(os.path.join(bk, n)).startswith("ok") for n in kept)
    say(f"after a restart: {kept}" + ("" if ok else "  <-- the original journal's snapshot is gone or one is damaged"))
    return 1 if bad or not ok else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["overwrite", "merge", "snapshot"])
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--commit-rounds", type=int, default=8)
    ap.add_argument("--after-commit-ms", type=float, default=40)
    ap.add_argument("--weights", type=int, default=500)
    ap.add_argument("--uploads", type=int, default=800)
    ap.add_argument("--upload-kib", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    if a.what == "snapshot":
        a.rounds = min(a.rounds, 8) if a.rounds == 20 else a.rounds
        sys.exit(run_snapshot(a))
    sys.exit(run_import(a, a.what))


if __name__ == "__main__":
    main()
