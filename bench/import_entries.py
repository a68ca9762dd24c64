#!/usr/bin/env python3
"""Import memory against the number of entries in the archive.

For each N, a fresh server on an empty journal imports an archive of its own
export's database, N empty attachments (stored, named uploads/eNNNNNNN) and
the manifest, and the line printed gives the reply, its time, the resident
size at rest before the import, the peak during it (VmHWM, reset through
/proc/PID/clear_refs just before the upload is sent; sampling as a fallback)
and the peak above rest against the budget of 64 MiB plus 300 bytes an
entry. An archive above the entry cap is expected to be refused quickly.

Run from the checkout (it starts build/bin/tavvik-server; TAVVIK_SERVER for
another; data under PROBE_ROOT, by default a folder in the temp directory).

Usage: python3 bench/import_entries.py [--mode merge|overwrite] [--name-bytes L] N [N ...]
"""
import argparse
import hashlib
import io
import json
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import zipfile
import zlib

from import_kill import SERVER, Srv  # the same server start and request

ROOT = os.path.join(os.environ.get("PROBE_ROOT", os.path.join(tempfile.gettempdir(), "tavvik-probes")),
                    "import-entries")


def proc_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def archive(db, n, name_bytes=0):
    """The database, n empty stored attachments and the manifest; ZIP64 end
    records once the count passes 16 bits. With name_bytes, each attachment's
    name is padded to that many bytes after "uploads/"."""
    out, central = bytearray(), bytearray()
    names = (b"e%07d" % i for i in range(n))
    if name_bytes:
        names = (name + b"x" * (name_bytes - len(name)) for name in names)
    entries = [(b"tavvik.db", db)] + [(b"uploads/" + name, b"") for name in names]
    manifest = json.dumps({"format": "tavvik-archive-v1", "exported_at": "2026-12-01T00:00:00.000Z",
                           "app_version": "1.0.0", "schema_version": 3,
                           "db_sha256": hashlib.sha256(db).hexdigest(), "uploads_count": n}, indent=2)
    entries.append((b"manifest.json", manifest.encode()))
    for name, data in entries:
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0800, 0, 0, 0x21, crc, len(data), len(data),
                           len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0x0800, 0, 0, 0x21, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
    cd_start, count = len(out), len(entries)
    out += central
    if count >= 0xFFFF:
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), cd_start)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, len(central), cd_start, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), cd_start, 0)
    return bytes(out)


def multipart(data):
    boundary = "----bench" + os.urandom(8).hex()
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.fernwhist\"\r\n"
            f"Content-Type: application/octet-stream\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


def run(n, mode, name_bytes):
    folder = os.path.join(ROOT, str(n))
    shutil.rmtree(folder, ignore_errors=True)
    srv = Srv(folder)
    try:
        status, exported = srv.req("GET", "/backup/export")
        assert status == 200, status
        db = zipfile.ZipFile(io.BytesIO(exported)).read("tavvik.db")
        body, ctype = multipart(archive(db, n, name_bytes))
        time.sleep(1)
        rest = proc_kib(srv.proc.pid, "VmRSS")
        try:
            with open(f"/proc/{srv.proc.pid}/clear_refs", "w") as f:
                f.write("5")
            hwm = True
        except OSError:
            hwm = False
        peak, done = [rest], threading.Event()

        def sample():
            while not done.is_set():
                v = proc_kib(srv.proc.pid, "VmRSS")
                if v:
                    peak[0] = max(peak[0], v)
                time.sleep(0.01)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        t0 = time.monotonic()
        status, reply = srv.req("POST", f"/backup/import?mode={mode}", body=body, ctype=ctype, timeout=900)
        secs = time.monotonic() - t0
        done.set()
        sampler.join()
        top = proc_kib(srv.proc.pid, "VmHWM") if hwm else peak[0]
        uploads = len(os.listdir(os.path.join(folder, "uploads"))) if os.path.isdir(
            os.path.join(folder, "uploads")) else 0
        above = (top - rest) / 1024
        budget = 64 + 300 * n / 2**20
        what = json.loads(reply).get("uploads_restored") if status == 200 else json.loads(reply)["error"]["message"]
        print(f"{n:>9} entries{f' (names {name_bytes} B)' if name_bytes else ''}  archive {len(body) / 2**20:7.1f} MiB  {status} {what}  {secs:6.2f} s  "
              f"rest {rest / 1024:6.1f} MiB  peak {top / 1024:7.1f} MiB  above rest {above:7.1f} MiB  "
              f"budget {budget:6.1f} MiB {'ok' if above <= budget else '<-- over'}  files in uploads {uploads}",
              flush=True)
    finally:
        srv.kill9()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", default="merge", choices=["merge", "overwrite"])
    ap.add_argument("--name-bytes", type=int, default=0, help="pad attachment names to this length")
    ap.add_argument("counts", nargs="+", type=int)
    args = ap.parse_args()
    if not os.path.exists(SERVER):
        sys.exit(f"no server at {SERVER}")
    for n in args.counts:
        run(n, args.mode, args.name_bytes)


if __name__ == "__main__":
    main()
