#!/usr/bin/env python3
"""Kill -9 around the photos of a restore that wait to move into `uploads`.

The server runs as a household's account does (without the rights that let
root write past a file's mode) on a journal of OLD rows and photos, and
restores archive A (NEW rows, its photos) while `uploads` refuses writes
(mode 555): the rows commit and the photos wait in `backups`.

  record   Kills during restore A, at a random moment or right after its
           commit (while the moves fail and the waiting record is written).
           A first start with `uploads` still refusing must keep every
           staged photo and say how many wait; a second, with the folder
           mended, must move them in.
  later    Restore A answers its 500; the folder is mended; restore B (the
           other mode, or --b-mode) is killed at a random moment or right
           after its commit (while it first finishes A's photos, stages its
           own, copies, moves). B holds photos of A's names with other
           bytes: an overwrite B replaces them, a merge B does not.
  export   Restore A answers its 500; an export is killed at a random
           moment; a start with `uploads` still refusing must keep every
           photo waiting, one with it mended must move them in.

After the last start of each round: integrity ok; the rows are OLD, A or B;
every photo of the archive whose rows are in is in `uploads` with the bytes
that restore gives it (a merge keeps the bytes already there); OLD keeps the
old photos; nothing waits, and no temporary file stays in `backups`.
Prints one line per round and a tally; a sound build prints no "<--".

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).
Needs root (to run the server without CAP_DAC_OVERRIDE through setpriv).

Usage: python3 bench/waiting_kill.py {record,later,export} [--mode overwrite|merge]
       [--b-mode overwrite|merge] [--rounds N] [--commit-rounds N] [--photos N]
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
import sqlite3
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import import_kill as ik  # noqa: E402
from import_kill import say  # noqa: E402

ROOT = ik.ROOT.replace("import-kill", "waiting-kill")
# What lets root read and write past a file's mode.
NO_BYPASS = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"]


class Srv(ik.Srv):
    """tavvik-server on `data_dir`, as an ordinary account when `plain`."""

    def __init__(self, data_dir, plain=True):
        super().__init__(data_dir, NO_BYPASS if plain else ())


def rows(db_path):
    """The journal's rows, but the settings, which an export stamps with its time."""
    fp = ik.fingerprint(db_path)
    fp["counts"].pop("app_settings")
    return fp


def refuse_uploads(d, refuse):
    os.chmod(os.path.join(d, "uploads"), 0o555 if refuse else 0o755)


def photos(arch):
    z = zipfile.ZipFile(io.BytesIO(arch))
    return {n[8:]: hashlib.sha256(z.read(n)).hexdigest()[:16] for n in z.namelist() if n.startswith("uploads/")}


def with_photos(arch, extra):
    """`arch` with more uploads/ entries (name -> bytes)."""
    out = io.BytesIO()
    src = zipfile.ZipFile(io.BytesIO(arch))
    with zipfile.ZipFile(out, "w") as z:
        for info in src.infolist():
            z.writestr(info, src.read(info))
        for name, data in extra.items():
            z.writestr("uploads/" + name, data)
    return out.getvalue()


def last_pet(arch, path):
    with open(path, "wb") as f:
        f.write(zipfile.ZipFile(io.BytesIO(arch)).read("tavvik.db"))
    con = sqlite3.connect(path)
    try:
        return con.execute("SELECT id FROM pets ORDER BY rowid DESC LIMIT 1").fetchone()[0]
    finally:
        con.close()


def exported(d, pets, photos_n, rng):
    s = Srv(d, plain=False)
    ik.seed(s, pets, 10, 4, photos_n, 32, rng)
    status, arch = s.req("GET", "/backup/export")
    s.stop()
    assert status == 200, status
    return arch


def build_fixture(args):
    shutil.rmtree(ROOT, ignore_errors=True)
    a = exported(os.path.join(ROOT, "a"), 3, args.photos, random.Random(3))
    b = exported(os.path.join(ROOT, "b"), 4, args.photos, random.Random(4))
    rng = random.Random(5)
    # Half of A's photo names, with other bytes.
    shared = sorted(photos(a))[::2]
    b = with_photos(b, {n: b"\x89PNG\r\n\x1a\n" + rng.randbytes(20000) for n in shared})
    template = os.path.join(ROOT, "template")
    s = Srv(template, plain=False)
    ik.seed(s, 2, 10, 2, 3, 8, random.Random(9))
    s.stop()
    for n in os.listdir(os.path.join(template, "backups")):
        os.remove(os.path.join(template, "backups", n))
    return template, a, b


def post_async(s, path, body, ctype, res):
    def go():
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=600)
        try:
            c.request("POST" if body is not None else "GET", "/api/v1" + path, body=body,
                      headers={"Content-Type": ctype or "", "Authorization": "Bearer " + ik.TOKEN})
            r = c.getresponse()
            res["body"] = r.read()[:400]
            res.update(status=r.status, done=time.monotonic())
        except (OSError, http.client.HTTPException) as e:
            res.update(error=type(e).__name__)
        finally:
            res["seconds"] = time.monotonic() - res["t0"]
            c.close()

    res["t0"] = time.monotonic()
    t = threading.Thread(target=go, daemon=True)
    t.start()
    return t


def restore(s, arch, mode, res):
    body, ctype = ik.multipart(arch)
    return post_async(s, f"/backup/import?mode={mode}", body, ctype, res)


def kill_at(s, t, res, delay, commit_pet, moving=False):
    """Kills `s` `delay` s after its request started, or `delay` s after the
    rows of `commit_pet`'s archive are visible, or (`moving`) after the first
    waiting photo left `backups`; None waits for the answer."""
    if moving:
        waiting_now = len(staged(s.data_dir))
        while time.monotonic() - res["t0"] < 120 and len(staged(s.data_dir)) >= waiting_now and "status" not in res:
            time.sleep(0.0002)
        time.sleep(delay)
    elif commit_pet:
        while time.monotonic() - res["t0"] < 120 and not ik.visible(s.db_path, commit_pet) and "status" not in res:
            time.sleep(0.0005)
        time.sleep(delay)
    elif delay is None:
        t.join(600)
    else:
        time.sleep(max(0, res["t0"] + delay - time.monotonic()))
    s.kill9()
    t.join(10)


def waiting(s):
    status, body = s.req("GET", "/backup/reminder-status")
    return json.loads(body).get("restore_waiting") if status == 200 else f"status {status}"


def staged(d):
    bk = os.path.join(d, "backups")
    return sorted(n for n in os.listdir(bk) if n.startswith("import-file-"))


class Round:
    def __init__(self, k, template):
        self.d = os.path.join(ROOT, f"r{k}")
        shutil.rmtree(self.d, ignore_errors=True)
        shutil.copytree(template, self.d)
        self.problems = []
        s = Srv(self.d)
        self.old, self.old_up = rows(s.db_path), ik.uploads_digest(self.d)
        self.s = s

    def wait_for_a(self, a, mode):
        refuse_uploads(self.d, True)
        res = {}
        restore(self.s, a, mode, res).join(600)
        if res.get("status") != 500:
            raise RuntimeError(f"restore A into a folder that refuses: {res}")
        return rows(self.s.db_path)

    def start_still_refused(self):
        """A start with `uploads` refusing: what stays staged waits, and the
        status says so (a staged photo it deletes is missed by settle)."""
        s = Srv(self.d)
        told = waiting(s)
        s.stop()
        left = staged(self.d)
        if left and not told:
            self.problems.append(f"{len(left)} photos staged and the status tells nothing")
        if told and not left:
            self.problems.append(f"the status tells {told} and nothing is staged")
        return told

    def settle(self, expect_by_state):
        """The last start, folder mended; checks the photos of the state found."""
        refuse_uploads(self.d, False)
        s = Srv(self.d)
        told = waiting(s)
        after = rows(s.db_path)
        ic = ik.integrity(s.db_path)
        s.stop()
        up = ik.uploads_digest(self.d)
        state = next((name for name, (fp, _) in expect_by_state.items() if fp == after), "MIX")
        if ic != "ok":
            self.problems.append("integrity " + ic)
        if state == "MIX":
            self.problems.append("rows of no restore")
        else:
            want = expect_by_state[state][1]
            bad = [n for n, h in want.items() if up.get(n) != h]
            if bad:
                self.problems.append(f"rows {state} but {len(bad)}/{len(want)} photos missing or different")
        if told:
            self.problems.append(f"still waiting after a start with the folder mended: {told}")
        left = ik.leftovers(self.d)
        if left:
            self.problems.append(f"leftovers: {left[:3]}")
        return state


def expected_after(base_up, arch_up, mode):
    """`uploads` as a restore of `arch_up` into `base_up` leaves it."""
    out = dict(base_up)
    for n, h in arch_up.items():
        if mode == "overwrite" or n not in base_up:
            out[n] = h
    return out


def run(args):
    template, a, b = build_fixture(args)
    a_up, b_up = photos(a), photos(b)
    a_pet, b_pet = last_pet(a, os.path.join(ROOT, "a.db")), last_pet(b, os.path.join(ROOT, "b.db"))
    b_mode = args.b_mode or ("merge" if args.mode == "overwrite" else "overwrite")
    say(f"A: {len(a) / 1e6:.1f} MB, {len(a_up)} photos, {args.mode}; "
        f"B: {len(b) / 1e6:.1f} MB, {len(b_up)} photos ({len(set(a_up) & set(b_up))} of A's names), {b_mode}")

    # Reference round: the whole chain, for the fingerprints and durations.
    r = Round(0, template)
    a_fp = r.wait_for_a(a, args.mode)
    a_state = expected_after(r.old_up, a_up, args.mode)
    refuse_uploads(r.d, False)
    res = {}
    restore(r.s, b, b_mode, res).join(600)
    b_seconds = res["seconds"]
    b_fp = rows(r.s.db_path)
    res = {}
    post_async(r.s, "/backup/export", None, None, res).join(600)
    export_seconds = res["seconds"]
    refuse_uploads(r.d, True)
    res = {}
    restore(r.s, a, args.mode, res).join(600)
    a_seconds = res["seconds"]
    r.s.kill9()
    shutil.rmtree(r.d, ignore_errors=True)
    b_state = expected_after(a_state, b_up, b_mode)
    say(f"reference: A {a_seconds:.2f} s, B {b_seconds:.2f} s, export {export_seconds:.2f} s")

    states = {"OLD": (r.old, r.old_up), "A": (a_fp, a_state), "B": (b_fp, b_state)}
    rng = random.Random(args.seed)
    base = {"record": a_seconds, "later": b_seconds, "export": export_seconds}[args.what]
    plan = [(k, base * (k - 1 + rng.random()) / args.rounds, False) for k in range(1, args.rounds + 1)]
    if args.what != "export":
        plan += [(args.rounds + j, 0 if j == 1 else rng.uniform(0, 0.02), "commit")
                 for j in range(1, args.commit_rounds + 1)]
    if args.what == "later":
        # While B first moves A's waiting photos in.
        plan += [(args.rounds + args.commit_rounds + j, rng.uniform(0, 0.01), "moving")
                 for j in range(1, args.commit_rounds + 1)]
    tally = collections.Counter()
    for k, delay, at_commit in plan:
        r = Round(k, template)
        res = {}
        if args.what == "record":
            refuse_uploads(r.d, True)
            t = restore(r.s, a, args.mode, res)
            kill_at(r.s, t, res, delay, a_pet if at_commit == "commit" else None)
        elif args.what == "later":
            r.wait_for_a(a, args.mode)
            refuse_uploads(r.d, False)
            t = restore(r.s, b, b_mode, res)
            kill_at(r.s, t, res, delay, b_pet if at_commit == "commit" else None, at_commit == "moving")
            refuse_uploads(r.d, True)
        else:
            r.wait_for_a(a, args.mode)
            t = post_async(r.s, "/backup/export", None, None, res)
            kill_at(r.s, t, res, delay, None)
        told = r.start_still_refused()
        state = r.settle(states)
        answered = res.get("status")
        if args.what == "later" and answered == 200 and state != "B":
            r.problems.append("acknowledged restore lost")
        if args.what == "record" and answered == 500 and state != "A":
            r.problems.append("rows said to be in, but they are not")
        tally[state] += 1
        tally["violations"] += bool(r.problems)
        when = {"commit": f"{delay * 1000:.1f} ms after the commit",
                "moving": f"{delay * 1000:.1f} ms after A's first photo moved"}.get(at_commit, f"{delay:.3f} s")
        say(f"round {k}: kill {when} (reply {res.get('status', res.get('error', 'none'))}); "
            f"waiting at a refused start: {told and told.get('files') if isinstance(told, dict) else told}; "
            f"state {state}" + ("  <-- " + "; ".join(r.problems) if r.problems else ""))
        if not r.problems:
            shutil.rmtree(r.d, ignore_errors=True)
    say(f"{args.what} {args.mode}: " + json.dumps(dict(tally)))
    return 1 if tally["violations"] else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=["record", "later", "export"])
    p.add_argument("--mode", choices=["overwrite", "merge"], default="overwrite")
    p.add_argument("--b-mode", choices=["overwrite", "merge"])
    p.add_argument("--rounds", type=int, default=8)
    p.add_argument("--commit-rounds", type=int, default=4)
    p.add_argument("--photos", type=int, default=300)
    p.add_argument("--seed", type=int, default=7)
    return run(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
