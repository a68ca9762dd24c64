#!/usr/bin/env python3
"""Writes sent while a backup import runs: what they are answered, and how long they wait.

A writer posts a weight (`POST /pets/{id}/weights`) every 50 ms on one
keep-alive connection while the archive is imported, and the bench prints,
per import: its status and wall time, the journal's write-lock window the
server logged ("write lock was held for N ms"; absent from builds before that
line), and the writer's status counts, its longest wait and the longest span
in which no write was answered 2xx (which bounds the window from outside, for
any build).

  entries N        A small journal whose own export gets N empty attachments
                   added (an archive of about 100 bytes an entry), imported
                   into that journal; a fresh journal for each mode.
  journal DIR      A copy of the journal folder DIR (the one `bench/run`
                   seeds; TAVVIK_BENCH_PHOTOS_MB=1024 for the 1 GB one) exports
                   itself, and that archive is imported back.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).
Loopback only; every request has a deadline.

Usage: python3 bench/import_writes.py entries N [--modes overwrite,merge]
       python3 bench/import_writes.py journal DIR [--modes overwrite,merge]
"""
import argparse
import collections
import http.client
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

SERVER = os.environ.get("TAVVIK_SERVER", os.path.abspath("build/bin/tavvik-server"))
ROOT = os.path.join(os.environ.get("PROBE_ROOT", os.path.join(tempfile.gettempdir(), "tavvik-probes")),
                    "import-writes")
TOKEN = "probe-token-" + "a1b2c3d4" * 4
WINDOW = re.compile(r"write lock was held for (\d+) ms")


def say(*a):
    print(*a, flush=True)


class Srv:
    """One tavvik-server on `data_dir`; the write-lock windows it logs are kept."""

    def __init__(self, data_dir):
        self.proc = subprocess.Popen([SERVER, "--data-dir", data_dir, "--port", "0", "--token", TOKEN],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ, TAVVIK_LOG="info"))
        line = self.proc.stdout.readline().decode()
        if not line:
            raise RuntimeError("server did not start")
        self.port = int(json.loads(line)["base_url"].rsplit(":", 1)[1].split("/")[0])
        self.windows = []
        threading.Thread(target=lambda: self.proc.stdout.read(), daemon=True).start()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for raw in self.proc.stderr:
            m = WINDOW.search(raw.decode(errors="replace"))
            if m:
                self.windows.append(int(m.group(1)))

    def conn(self, timeout=600):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def call(self, method, path, body=None, timeout=120):
        c = self.conn(timeout)
        headers = {"Authorization": "Bearer " + TOKEN}
        if body is not None:
            headers["Content-Type"] = "application/json"
            body = json.dumps(body)
        c.request(method, "/api/v1" + path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data

    def export_to(self, path):
        c = self.conn()
        c.request("GET", "/api/v1/backup/export", headers={"Authorization": "Bearer " + TOKEN})
        r = c.getresponse()
        if r.status != 200:
            raise RuntimeError(f"export answered {r.status}")
        with open(path, "wb") as out:
            shutil.copyfileobj(r, out, 1 << 20)
        c.close()

    def import_file(self, mode, path):
        """Streams the archive as a multipart upload; gives (status, body, seconds)."""
        boundary = "----tavvikbench" + os.urandom(8).hex()
        head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
                f"filename=\"journal.tavvik\"\r\nContent-Type: application/zip\r\n\r\n").encode()
        tail = f"\r\n--{boundary}--\r\n".encode()
        size = os.path.getsize(path)

        def body():
            yield head
            with open(path, "rb") as f:
                while chunk := f.read(1 << 20):
                    yield chunk
            yield tail

        c = self.conn()
        t0 = time.monotonic()
        c.request("POST", f"/api/v1/backup/import?mode={mode}", body=body(),
                  headers={"Authorization": "Bearer " + TOKEN,
                           "Content-Type": f"multipart/form-data; boundary={boundary}",
                           "Content-Length": str(len(head) + size + len(tail))})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data, time.monotonic() - t0

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Writer:
    """Posts a weight every 50 ms until stopped; notes each answer and its wait."""

    def __init__(self, srv, pet, note="during import"):
        self.srv, self.pet, self.note = srv, pet, note
        self.codes = collections.Counter()
        self.longest = 0.0
        self.answers = []  # (sent, answered, status)
        self.bad = []
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        c = self.srv.conn(120)
        k = 0
        while not self.stop_flag.is_set():
            k += 1
            body = json.dumps({"weight_kg": 5, "recorded_at": "2024-01-01", "notes": f"{self.note} {k}"})
            t0 = time.monotonic()
            try:
                c.request("POST", f"/api/v1/pets/{self.pet}/weights", body=body,
                          headers={"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"})
                r = c.getresponse()
                data = r.read()
                status = r.status
            except (OSError, http.client.HTTPException) as e:
                status, data = type(e).__name__, b""
                c.close()
                c = self.srv.conn(120)
            t1 = time.monotonic()
            self.codes[status] += 1
            self.longest = max(self.longest, t1 - t0)
            self.answers.append((t0, t1, status))
            if status != 201:
                self.bad.append((round(t1 - t0, 2), status, data[:200]))
            time.sleep(0.05)
        c.close()

    def finish(self):
        self.stop_flag.set()
        self.thread.join(150)

    def longest_gap(self):
        """The longest span from a write sent to the next 2xx answer after an earlier one."""
        gap, last_ok = 0.0, None
        for sent, answered, status in self.answers:
            if status == 201:
                if last_ok is not None:
                    gap = max(gap, answered - last_ok)
                last_ok = answered
        return gap


def run_imports(srv, archive, modes, pet):
    for mode in modes:
        seen = len(srv.windows)
        writer = Writer(srv, pet)
        time.sleep(0.5)
        status, body, seconds = srv.import_file(mode, archive)
        time.sleep(0.5)
        writer.finish()
        time.sleep(0.2)
        windows = srv.windows[seen:]
        say(f"{mode}: import {status} in {seconds:.2f} s; write lock "
            f"{', '.join(f'{w} ms' for w in windows) or 'not logged'}; writer {dict(writer.codes)}, "
            f"longest wait {writer.longest:.2f} s, longest span without a 2xx {writer.longest_gap():.2f} s")
        if status != 200:
            say("  import answered:", body[:300])
        for b in writer.bad[:5]:
            say("  ", b)


def entries(n, modes):
    for mode in modes:
        folder = os.path.join(ROOT, "entries")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        srv = Srv(os.path.join(folder, "data"))
        try:
            status, body = srv.call("POST", "/pets", {"name": "Mochi", "species": "cat"})
            if status != 201:
                raise RuntimeError(f"pet answered {status}: {body[:200]}")
            pet = json.loads(body)["id"]
            for k in range(20):
                srv.call("POST", f"/pets/{pet}/weights", {"weight_kg": 4 + k / 10, "recorded_at": "2023-01-01"})
            exported = os.path.join(folder, "export.tavvik")
            srv.export_to(exported)
            archive = os.path.join(folder, "entries.tavvik")
            with zipfile.ZipFile(exported) as src, zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
                out.writestr("tavvik.db", src.read("tavvik.db"))
                for i in range(n):
                    out.writestr(f"uploads/e{i}", b"")
                out.writestr("manifest.json", src.read("manifest.json"))
            say(f"{n} empty attachments, archive {os.path.getsize(archive) >> 20} MiB, fresh journal")
            run_imports(srv, archive, [mode], pet)
        finally:
            srv.stop()
            shutil.rmtree(folder, ignore_errors=True)


def journal(source, modes):
    folder = os.path.join(ROOT, "journal")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    data = os.path.join(folder, "data")
    shutil.copytree(source, data, ignore=shutil.ignore_patterns("backups"))
    srv = Srv(data)
    try:
        status, body = srv.call("GET", "/pets")
        pet = json.loads(body)[0]["id"]
        archive = os.path.join(folder, "export.tavvik")
        srv.export_to(archive)
        say(f"journal {source}: archive {os.path.getsize(archive) >> 20} MiB")
        run_imports(srv, archive, modes, pet)
    finally:
        srv.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=["entries", "journal"])
    p.add_argument("arg")
    p.add_argument("--modes", default="overwrite,merge")
    a = p.parse_args()
    modes = a.modes.split(",")
    if a.what == "entries":
        entries(int(a.arg), modes)
    else:
        journal(a.arg, modes)


if __name__ == "__main__":
    sys.exit(main())
