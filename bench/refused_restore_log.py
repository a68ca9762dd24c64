#!/usr/bin/env python3
"""The write-ahead log after a restore that another program's writes refused.

On a tmpfs of its own (made in a private user, mount and network namespace:
no privileges needed; loopback only), a journal restores an archive whose
database holds about 64 MiB of notes. As soon as the copy has grown the log
past 40 MiB (--fill-at), this process (another program) fills the disk, so that the copy
meets a full disk and the restore is refused. Once the answer has come, the
disk is freed, and the log's size is read every half second for 15 s. Per
mode it prints the answer, the log's size then, and when it was under 8 MiB.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).

Usage: python3 bench/refused_restore_log.py [--modes overwrite,merge] [--fill-at MIB]
"""
import argparse
import http.client
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import uuid

SERVER = os.environ.get("TAVVIK_SERVER", os.path.abspath("build/bin/tavvik-server"))
ROOT = os.path.join(os.environ.get("PROBE_ROOT", os.path.join(tempfile.gettempdir(), "tavvik-probes")),
                    "refused-restore-log")
TOKEN = "probe-token-" + "e5f6a7b8" * 4
MIB = 2 ** 20
DISK_MIB = 384


def say(*a):
    print(*a, flush=True)


class Server:
    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.proc = subprocess.Popen([SERVER, "--data-dir", data_dir, "--port", "0", "--token", TOKEN],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        info = json.loads(self.proc.stdout.readline().decode())
        self.port = int(info["base_url"].rsplit(":", 1)[1])

    def request(self, method, path, body=None, headers=None, timeout=600):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, "/api/v1" + path, body=body,
                      headers=dict({"Authorization": "Bearer " + TOKEN}, **(headers or {})))
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)


def archive():
    """An export of a journal whose database holds about 64 MiB of notes (made beside the small disk)."""
    data = os.path.join(ROOT, "source")
    shutil.rmtree(data, ignore_errors=True)
    Server(data).stop()
    db = sqlite3.connect(os.path.join(data, "tavvik.db"))
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 16000) "
        "INSERT INTO wiki_notes (id, title, content_markdown, created_at, updated_at) "
        "SELECT printf('01JNOTE%019d', i), 'Note ' || i, hex(zeroblob(1900)), "
        "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n")
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    say(f"source database {os.path.getsize(os.path.join(data, 'tavvik.db')) / MIB:.1f} MiB")
    s = Server(data)
    status, body = s.request("GET", "/backup/export")
    s.stop()
    shutil.rmtree(data, ignore_errors=True)
    if status != 200:
        sys.exit(f"export answered {status}: {body[:200].decode('utf-8', 'replace')}")
    return body


def free_bytes(mnt):
    st = os.statvfs(mnt)
    return st.f_bavail * st.f_frsize


def log_size(data):
    try:
        return os.path.getsize(os.path.join(data, "tavvik.db-wal"))
    except OSError:
        return 0


def one_mode(mnt, arc, mode, fill_at):
    data = os.path.join(mnt, mode)
    s = Server(data)
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"j.fernwhist\"\r\n"
            "Content-Type: application/zip\r\n\r\n").encode() + arc + f"\r\n--{boundary}--\r\n".encode()
    answer = {}

    def send():
        answer["status"], answer["body"] = s.request(
            "POST", f"/backup/import?mode={mode}", body,
            {"Content-Type": f"multipart/form-data; boundary={boundary}"})

    sender = threading.Thread(target=send)
    sender.start()
    filler = os.path.join(mnt, "filler")
    deadline = time.monotonic() + 300
    while sender.is_alive() and log_size(data) <= fill_at * MIB and time.monotonic() < deadline:
        time.sleep(0.005)
    peak = log_size(data)
    fd = os.open(filler, os.O_CREAT | os.O_WRONLY, 0o600)
    try:
        os.posix_fallocate(fd, 0, max(free_bytes(mnt) - 64 * 1024, 4096))
    except OSError:
        pass
    finally:
        os.close(fd)
    while sender.is_alive():
        peak = max(peak, log_size(data))
        time.sleep(0.005)
    sender.join()
    at_answer = log_size(data)
    peak = max(peak, at_answer)
    os.remove(filler)
    freed = time.monotonic()
    under = None
    samples = []
    while time.monotonic() - freed < 15:
        size = log_size(data)
        samples.append(size)
        if under is None and size < 8 * MIB:
            under = time.monotonic() - freed
        time.sleep(0.5)
    message = answer["body"].decode("utf-8", "replace")[:90]
    say(f"{mode}: restore answered {answer['status']} ({message}); the log grew to {peak / MIB:.1f} MiB, "
        f"was {at_answer / MIB:.1f} MiB at the answer; after the disk was freed: "
        + (f"under 8 MiB at {under:.1f} s" if under is not None else "never under 8 MiB")
        + f", {samples[-1] / MIB:.1f} MiB at 15 s")
    s.stop()
    shutil.rmtree(data, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modes", default="overwrite,merge")
    parser.add_argument("--fill-at", type=int, default=40)
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside is None:
        os.makedirs(ROOT, exist_ok=True)
        mnt = os.path.join(ROOT, "disk")
        os.makedirs(mnt, exist_ok=True)
        here = os.path.abspath(__file__)
        cmd = ["unshare", "-Urmn", "sh", "-c",
               f"ip link set lo up && mount -t tmpfs -o size={DISK_MIB}m tmpfs '{mnt}' && "
               f"exec python3 '{here}' --modes {args.modes} --fill-at {args.fill_at} --inside '{mnt}'"]
        sys.exit(subprocess.call(cmd, env=dict(os.environ, TAVVIK_SERVER=os.path.abspath(SERVER))))
    arc = archive()
    say(f"archive {len(arc) / MIB:.1f} MiB, restored on a {DISK_MIB} MiB disk")
    for mode in args.modes.split(","):
        one_mode(args.inside, arc, mode, args.fill_at)


if __name__ == "__main__":
    main()
