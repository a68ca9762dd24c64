#!/usr/bin/env python3
"""Hostile and crowded clients against a real tavvik-server, on the loopback
API and on the LAN server it starts. Prints, for each server:

  bodies   4 parallel requests announcing 1 GiB bodies, no token: replies,
           resident size before, at its peak and after
  flood    one head of 1,000,000 header lines (about 20 MiB): reply, time,
           resident peak
  crowd    --trickle connections sending a header byte every second and
           --idle connections sending nothing (both reopened when the server
           closes them) while a fresh request is timed every 0.5 s for
           --hold seconds: median and worst

Every loop is bounded in count and time. Traffic goes to 127.0.0.1 and to
the address the LAN server binds on this machine only.
Run from the checkout: python3 bench/net_edge.py [--trickle 500] [--idle 1000] [--hold 20]
"""
import argparse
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
TOKEN = "bench-token-" + "0123abcd" * 4


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Peak:
    """Samples a process's resident size until stopped; gives the peak."""

    def __init__(self, pid):
        self.pid, self.peak, self.done = pid, 0.0, threading.Event()
        self.t = threading.Thread(target=self.run, daemon=True)
        self.t.start()

    def run(self):
        while not self.done.is_set():
            self.peak = max(self.peak, rss_mib(self.pid))
            self.done.wait(0.05)

    def stop(self):
        self.done.set()
        self.t.join()
        return self.peak


def exchange(host, port, data, timeout=10):
    """Sends bytes, reads the status line; (status or error, seconds)."""
    t0 = time.monotonic()
    try:
        with socket.create_connection((host, port), timeout=timeout) as x:
            x.sendall(data)
            got = b""
            while b"\r\n" not in got:
                chunk = x.recv(4096)
                if not chunk:
                    break
                got += chunk
            status = got.split(b" ")[1].decode() if got.startswith(b"HTTP/") else "closed"
    except OSError as e:
        status = type(e).__name__
    return status, time.monotonic() - t0


def bodies(pid, host, port, target, headers, mib=1024, n=4):
    results = []

    def one():
        try:
            x = socket.create_connection((host, port), timeout=30)
            x.sendall(f"{target} HTTP/1.1\r\nHost: x\r\n{headers}Content-Length: {mib << 20}\r\n\r\n".encode())
            chunk = b"\0" * (1 << 20)
            sent = 0
            x.settimeout(2)
            try:
                for _ in range(mib):
                    x.sendall(chunk)
                    sent += 1
            except OSError:
                pass
            try:
                x.settimeout(10)
                reply = x.recv(100).split(b"\r\n")[0].decode(errors="replace") or "closed"
            except OSError as e:
                reply = type(e).__name__
            x.close()
            results.append(f"{reply!r} after {sent} MiB sent")
        except OSError as e:
            results.append(type(e).__name__)

    before = rss_mib(pid)
    peak = Peak(pid)
    threads = [threading.Thread(target=one) for _ in range(n)]
    [t.start() for t in threads]
    [t.join(120) for t in threads]
    time.sleep(0.5)
    top = peak.stop()
    return f"{n} x {target} announcing {mib} MiB: {sorted(set(results))}; RSS {before:.0f} -> peak {top:.0f} " \
           f"(+{top - before:.1f}) -> after {rss_mib(pid):.0f} MiB"


def flood(pid, host, port, lines=1_000_000):
    req = b"GET /health HTTP/1.1\r\nHost: x\r\n" + b"X-Flood: aaaaaaaaaa\r\n" * lines + b"\r\n"
    before = rss_mib(pid)
    peak = Peak(pid)
    status, secs = exchange(host, port, req, timeout=60)
    top = peak.stop()
    return f"{lines} header lines ({len(req) >> 20} MiB): {status} in {secs:.2f} s; RSS {before:.0f} -> peak {top:.0f} MiB"


def crowd(pid, host, port, fresh, trickle, idle, hold):
    stop = threading.Event()
    lock = threading.Lock()
    reopened = [0]

    def opener(count, first, drip):
        socks = []
        for _ in range(count):
            try:
                x = socket.create_connection((host, port), timeout=5)
                if first:
                    x.sendall(first)
                socks.append(x)
            except OSError:
                pass
        while not stop.wait(1.0):
            for i, x in enumerate(socks):
                try:
                    if drip:
                        x.sendall(b"X")
                    else:
                        x.setblocking(False)
                        if x.recv(1) == b"":
                            raise OSError("closed")
                except BlockingIOError:
                    continue
                except OSError:
                    x.close()
                    try:
                        socks[i] = socket.create_connection((host, port), timeout=5)
                        if first:
                            socks[i].sendall(first)
                        with lock:
                            reopened[0] += 1
                    except OSError:
                        pass
        for x in socks:
            x.close()

    threads = [threading.Thread(target=opener, args=(trickle, b"GET /health HTTP/1.1\r\nHost: x\r\n", True)),
               threading.Thread(target=opener, args=(idle, b"", False))]
    [t.start() for t in threads]
    time.sleep(3)
    times = []
    t0 = time.monotonic()
    while time.monotonic() - t0 < hold:
        status, secs = exchange(host, port, fresh, timeout=30)
        times.append((status, secs))
        time.sleep(0.5)
    stop.set()
    [t.join(30) for t in threads]
    secs = sorted(s for _, s in times)
    statuses = sorted(set(st for st, _ in times))
    return f"{trickle} trickling + {idle} idle, {len(times)} fresh requests over {hold} s: statuses {statuses}; " \
           f"median {statistics.median(secs):.3f} s, worst {secs[-1]:.3f} s; crowd connections reopened {reopened[0]}; " \
           f"RSS {rss_mib(pid):.0f} MiB"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trickle", type=int, default=500)
    ap.add_argument("--idle", type=int, default=1000)
    ap.add_argument("--hold", type=int, default=20)
    ap.add_argument("--body-mib", type=int, default=1024)
    a = ap.parse_args()
    data = tempfile.mkdtemp(prefix="tavvik-net-edge-")
    proc = subprocess.Popen([SERVER, "--data-dir", data, "--port", "0", "--token", TOKEN],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        info = json.loads(proc.stdout.readline())
        port = int(info["base_url"].rsplit(":", 1)[1].split("/")[0])
        for _ in range(100):
            if exchange("127.0.0.1", port, b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")[0] == "200":
                break
            time.sleep(0.1)
        start = f"POST /api/v1/sync/lan/start HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {TOKEN}\r\nConnection: close\r\n\r\n"
        with socket.create_connection(("127.0.0.1", port)) as x:
            x.sendall(start.encode())
            raw = b""
            while True:
                chunk = x.recv(65536)
                if not chunk:
                    break
                raw += chunk
        status = json.loads(raw.split(b"\r\n\r\n", 1)[1])
        lan = urllib.parse.urlparse(status["lan_url"])
        pair = status["pair_token"]
        pid = proc.pid
        servers = [
            ("loopback", "127.0.0.1", port,
             [("GET /health", ""), ("POST /api/v1/backup/import", "Content-Type: multipart/form-data; boundary=x\r\n")],
             b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            ("LAN", lan.hostname, lan.port,
             [("GET /lan-sync/files/x", ""), ("POST /lan-sync/exchange", "Content-Type: application/json\r\n")],
             f"GET /api/v1/pets HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {pair}\r\nConnection: close\r\n\r\n".encode()),
        ]
        print(f"server pid {pid}; RSS at start {rss_mib(pid):.0f} MiB", flush=True)
        for label, host, p, targets, fresh in servers:
            for target, headers in targets:
                print(f"[{label}] bodies: {bodies(pid, host, p, target, headers, a.body_mib)}", flush=True)
            print(f"[{label}] flood: {flood(pid, host, p)}", flush=True)
            print(f"[{label}] crowd: {crowd(pid, host, p, fresh, a.trickle, a.idle, a.hold)}", flush=True)
        print(f"server alive at the end: {proc.poll() is None}; RSS {rss_mib(pid):.0f} MiB", flush=True)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
