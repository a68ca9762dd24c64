#!/usr/bin/env python3
"""A burst of authenticated requests whose bodies come slowly, sent at once,
against a real tavvik-server, while a fresh request is timed every 0.2 s.

  api N      N POSTs of a weight announcing 100 bytes, of which one comes
  trickle N  the same, then one more body byte every --every seconds
  lan N      N photo uploads to the LAN server with the pairing token, one
             byte of 100 sent; the fresh request downloads a file from it

First --warm requests of the same kind are sent at once and then completed
(the connections close after their answers), so the server has workers
waiting idle when the burst comes, as after a screen's burst of requests.
Prints the server's threads before and after the burst and the fresh
requests' statuses, median and worst time, and how many took over 1 s.
Every loop is bounded in count and time; the slow connections close at the
end. Traffic goes to 127.0.0.1 and to the address the LAN server binds on
this machine only.
Run from the checkout: python3 bench/slow_bodies.py MODE N [--hold 30] [--every 10] [--gap 0] [--warm 8]
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.parse

SERVER = os.environ.get("TAVVIK_SERVER", os.path.abspath("build/bin/tavvik-server"))
TOKEN = "bench-token-" + "5a1e0b0d" * 4


def threads_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def call(host, port, method, target, headers, body=None, timeout=40):
    """(status or error name, seconds, body)."""
    t0 = time.monotonic()
    c = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        c.request(method, target, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        return r.status, time.monotonic() - t0, data
    except (OSError, http.client.HTTPException) as e:
        return type(e).__name__, time.monotonic() - t0, b""
    finally:
        c.close()


def api_json(port, method, path, payload=None, ctype="application/json"):
    body = json.dumps(payload).encode() if isinstance(payload, dict) else payload
    headers = {"Authorization": f"Bearer {TOKEN}"}
    if body is not None:
        headers["Content-Type"] = ctype
    status, _, data = call("127.0.0.1", port, method, "/api/v1" + path, headers, body, timeout=30)
    if not isinstance(status, int) or status >= 300:
        raise RuntimeError(f"{method} {path}: {status} {data[:200]!r}")
    return json.loads(data) if data else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["api", "trickle", "lan"])
    ap.add_argument("n", type=int)
    ap.add_argument("--hold", type=float, default=30, help="seconds of fresh requests")
    ap.add_argument("--every", type=float, default=10, help="trickle: seconds between body bytes")
    ap.add_argument("--gap", type=float, default=0, help="seconds between the slow requests")
    ap.add_argument("--warm", type=int, default=8, help="requests completed before the burst")
    a = ap.parse_args()
    if not 0 < a.n <= 200 or not 0 < a.hold <= 300 or not 0 <= a.warm <= 60:
        ap.error("n in 1..200, hold in (0, 300], warm in 0..60")
    data = tempfile.mkdtemp(prefix="tavvik-slow-bodies-")
    proc = subprocess.Popen([SERVER, "--data-dir", data, "--port", "0", "--token", TOKEN],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    socks = []
    stop = threading.Event()
    try:
        info = json.loads(proc.stdout.readline())
        port = int(info["base_url"].rsplit(":", 1)[1].split("/")[0])
        for _ in range(100):
            if call("127.0.0.1", port, "GET", "/health", {}, timeout=2)[0] == 200:
                break
            time.sleep(0.1)
        if a.mode == "lan":
            png = b"\x89PNG\r\n\x1a\n" + os.urandom(4096)
            boundary = "bench" + os.urandom(8).hex()
            form = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                    f"Content-Type: image/png\r\n\r\n").encode() + png + f"\r\n--{boundary}--\r\n".encode()
            url = api_json(port, "POST", "/uploads", form, f"multipart/form-data; boundary={boundary}")["url"]
            lan = api_json(port, "POST", "/sync/lan/start")
            where = urllib.parse.urlparse(lan["lan_url"])
            host, target_port, pair = where.hostname, where.port, lan["pair_token"]
            slow = (f"POST /lan-sync/files/slow.png HTTP/1.1\r\nHost: x\r\nX-Pair-Token: {pair}\r\n"
                    f"Content-Length: 100\r\n\r\nx").encode()
            fresh = ("GET", f"/lan-sync/files/{url.rsplit('/', 1)[1]}", {"X-Pair-Token": pair})
        else:
            pet = api_json(port, "POST", "/pets", {"name": "p", "species": "cat"})["id"]
            host, target_port = "127.0.0.1", port
            slow = (f"POST /api/v1/pets/{pet}/weights HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {TOKEN}\r\n"
                    f"Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{{").encode()
            fresh = ("GET", "/health", {})
        warm = [socket.create_connection((host, target_port), timeout=10) for _ in range(a.warm)]
        for x in warm:
            x.sendall(slow.replace(b"Host: x\r\n", b"Host: x\r\nConnection: close\r\n"))
        for x in warm:
            x.sendall(b" " * 99)
        for x in warm:
            try:
                while x.recv(65536):
                    pass
            except OSError:
                pass
            x.close()
        print(f"{a.mode}: {a.warm} requests completed, then {a.n} slow requests{f' {a.gap} s apart' if a.gap else ' at once'}"
              f"{f', a body byte every {a.every} s' if a.mode == 'trickle' else ''}; "
              f"server threads before {threads_of(proc.pid)}", flush=True)
        socks = [socket.create_connection((host, target_port), timeout=5) for _ in range(a.n)]
        for x in socks:
            x.sendall(slow)
            if a.gap:
                time.sleep(a.gap)
        def drip():
            # A fresh request may wait long on a faulty build; the drip goes on.
            while not stop.wait(a.every):
                for x in socks:
                    try:
                        x.sendall(b" ")
                    except OSError:
                        pass

        dripper = threading.Thread(target=drip, daemon=True) if a.mode == "trickle" else None
        if dripper:
            dripper.start()
        t0 = time.monotonic()
        times, statuses, most = [], {}, 0
        while time.monotonic() - t0 < a.hold:
            status, secs, _ = call(host, target_port, *fresh)
            times.append(secs)
            statuses[status] = statuses.get(status, 0) + 1
            most = max(most, threads_of(proc.pid))
            time.sleep(0.2)
        stop.set()
        if dripper:
            dripper.join()
        print(f"fresh {fresh[0]} {fresh[1].split('?')[0][:40]}: {len(times)} over {a.hold:g} s, statuses {statuses}; "
              f"median {statistics.median(times):.3f} s, worst {max(times):.3f} s, "
              f"{sum(t > 1 for t in times)} over 1 s; server threads up to {most}", flush=True)
    finally:
        stop.set()
        for x in socks:
            x.close()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
