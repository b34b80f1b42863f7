#!/usr/bin/python3
"""Times one torrent's download on loopback by our client (fetch), python3-libtorrent and aria2,
interleaved in one run, and prints a table of MB/s and CPU seconds per GiB per row.

Rows: one seeder with encryption off, one seeder with encryption required (the RC4 stream
throughout), and ten seeders with encryption off; each over TCP and over uTP (aria2 speaks no uTP:
its uTP rows say so), and each from python3-libtorrent seeders and from seeders of our own.
Within a row every client downloads once per round, in an order that rotates from round to round,
from the same seeders; a row's figure is the median of its rounds.

MB/s is 10^6 payload bytes per second of transfer: from the first connect to the last verified
piece as the client itself reports it (ours, libtorrent), for aria2 (which reports nothing) from
its first announce to the tracker of this script to its announce of completion. CPU seconds per
GiB are user + sys of the whole downloader process (wait4), start-up and shut-down included.
Every download is compared byte for byte with the seeded file.

    bench/torrent/throughput/run.py [--size-mib 1024] [--rounds 3] [--fetch PATH]
        [--clients ours,libtorrent,aria2] [--seeders libtorrent,ours] [--transports tcp,utp]
        [--rows one-off,one-required,ten-off] [--base OTHER-FETCH --clients ours,base] [--json FILE]
        [--workdir /dev/shm]
"""

import argparse
import http.server
import json
import os
import random
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "../../.."))
INTEROP = os.path.join(ROOT, "tests/torrent/interop")
PYTHON = "/usr/bin/python3"

ROWS = {"one-off": (1, "off"), "one-required": (1, "required"), "ten-off": (10, "off")}


class Tracker:
    """An HTTP tracker on 127.0.0.1 that answers every announce with the seeders of the row, and
    notes when each peer id announced its start and its completion (aria2's only clock)."""

    def __init__(self):
        self.peers = b""
        self.events = {}
        self.lock = threading.Lock()
        tracker = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                now = time.monotonic()
                q = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, encoding="latin-1")
                event = q.get("event", [""])[0]
                peer = q.get("peer_id", [""])[0]
                with tracker.lock:
                    tracker.events.setdefault(peer, {}).setdefault(event, now)
                    peers = tracker.peers
                body = b"d8:intervali600e5:peers%d:%se" % (len(peers), peers)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/announce" % self.server.server_address[1]

    def serve(self, ports):
        with self.lock:
            self.peers = b"".join(socket.inet_aton("127.0.0.1") + struct.pack(">H", p) for p in ports)
            self.events = {}

    def transfer_seconds(self):
        """From the first start to the completion of the one peer that completed, if any."""
        with self.lock:
            for ev in self.events.values():
                if "completed" in ev and "started" in ev:
                    return ev["completed"] - ev["started"]
        return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_torrent(seed_dir, size, piece_length):
    """seed_dir/data.bin of size pseudo-random bytes and its .torrent (no tracker in it)."""
    import libtorrent as lt

    path = os.path.join(seed_dir, "data.bin")
    rnd = random.Random(44)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 16 << 20)
            f.write(rnd.randbytes(n))
            left -= n
    fs = lt.file_storage()
    lt.add_files(fs, path)
    # v1 alone: aria2 takes a hybrid torrent's info hash over other bytes than the others do.
    ct = lt.create_torrent(fs, piece_length, flags=lt.create_torrent.v1_only)
    lt.set_piece_hashes(ct, seed_dir)
    torrent = os.path.join(seed_dir, "..", "data.torrent")
    with open(torrent, "wb") as f:
        f.write(lt.bencode(ct.generate()))
    return os.path.normpath(torrent)


class Seeder:
    def __init__(self, kind, fetch, torrent, seed_dir, encryption, transport):
        if kind == "libtorrent":
            args = [PYTHON, os.path.join(INTEROP, "libtorrent_seeder.py"), "--torrent", torrent, "--dir", seed_dir,
                    "--transport", transport]
            # Off: the leecher's choice. aria2 opens with the obfuscated handshake whatever it is
            # told, and a seeder refusing it costs aria2 a second before its plain retry; offered
            # both, libtorrent picks the plain stream after that handshake.
            args += ["--encryption", "forced", "--level", "rc4"] if encryption == "required" else \
                ["--encryption", "enabled", "--level", "both"]
        else:
            args = [fetch["ours"], "--seed", "--torrent", torrent, "--dir", seed_dir, "--encryption", encryption,
                    "--transport", transport]
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.p.stdout], [], [], 120)
        line = self.p.stdout.readline() if ready else ""
        if not line.startswith("ready "):
            self.stop()
            raise RuntimeError("%s seeder not ready: %r" % (kind, line))
        self.port = int(line.split()[1])

    def stop(self):
        try:
            self.p.stdin.close()
            self.p.wait(10)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.p.kill()
            self.p.wait()


def downloader_args(client, fetch, torrent, dest, ports, encryption, transport, tracker, timeout):
    if client in ("ours", "base"):
        args = [fetch[client], "--torrent", torrent, "--dir", dest, "--encryption", encryption, "--transport", transport,
                "--timeout", str(timeout)]
        for p in ports:
            args += ["--peer", "127.0.0.1:%d" % p]
        return args
    if client == "libtorrent":
        args = [PYTHON, os.path.join(HERE, "libtorrent_fetch.py"), "--torrent", torrent, "--dir", dest,
                "--encryption", encryption, "--transport", transport, "--timeout", str(timeout)]
        for p in ports:
            args += ["--peer-port", str(p)]
        return args
    args = ["/usr/bin/aria2c", "--dir=" + dest, "--seed-time=0", "--bt-tracker=" + tracker.url,
            "--listen-port=%d" % free_port(), "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
            "--enable-peer-exchange=false", "--disable-ipv6=true", "--file-allocation=none", "--quiet=true",
            "--summary-interval=0", "--console-log-level=error", "--bt-stop-timeout=%d" % timeout]
    if encryption == "required":
        args += ["--bt-require-crypto=true", "--bt-min-crypto-level=arc4"]
    return args + [torrent]


def download(client, fetch, torrent, source, work, ports, encryption, transport, tracker, timeout):
    """One download into a fresh directory: (bytes, seconds, cpu seconds), or raises."""
    dest = tempfile.mkdtemp(prefix="dl-", dir=work)
    try:
        tracker.serve(ports)
        args = downloader_args(client, fetch, torrent, dest, ports, encryption, transport, tracker, timeout)
        started = time.monotonic()
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        killer = threading.Timer(timeout + 30, p.kill)
        killer.start()
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        killer.cancel()
        wall = time.monotonic() - started
        cpu = usage.ru_utime + usage.ru_stime
        if p.returncode != 0:
            raise RuntimeError("%s exited %d: %s" % (client, p.returncode, out.strip()))
        if client == "aria2":
            seconds = tracker.transfer_seconds() or wall
        else:
            fields = out.split()
            if len(fields) < 3 or fields[0] != "complete":
                raise RuntimeError("%s: %r" % (client, out))
            seconds = float(fields[2])
        got = os.path.join(dest, "data.bin")
        if subprocess.run(["cmp", "-s", source, got]).returncode != 0:
            raise RuntimeError("%s: downloaded data differs from the seeded file" % client)
        return os.path.getsize(got), seconds, cpu
    finally:
        shutil.rmtree(dest, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--piece-kib", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--fetch", default=os.path.join(ROOT, "build/release/bench/torrent/throughput/bench_torrent_fetch"))
    ap.add_argument("--base", help="another build of fetch, as client \"base\": to set a change against the one before")
    ap.add_argument("--clients", default="ours,libtorrent,aria2")
    ap.add_argument("--seeders", default="libtorrent,ours")
    ap.add_argument("--transports", default="tcp,utp")
    ap.add_argument("--rows", default=",".join(ROWS))
    ap.add_argument("--timeout", type=int, default=300, help="seconds a download may take")
    ap.add_argument("--json", help="also write every run's figures here")
    ap.add_argument("--workdir", default=tempfile.gettempdir(),
                    help="where the seeded and downloaded files go: a tmpfs (/dev/shm) keeps the disk's "
                         "write-back out of the figures")
    args = ap.parse_args()
    clients = args.clients.split(",")
    fetch = {"ours": os.path.abspath(args.fetch), "base": os.path.abspath(args.base or args.fetch)}
    if "ours" in clients or "ours" in args.seeders.split(","):
        if not os.access(fetch["ours"], os.X_OK):
            sys.exit("no %s: build bench_torrent_fetch in a Release tree first" % fetch["ours"])
    if "base" in clients and not args.base:
        sys.exit("client base needs --base")

    work = tempfile.mkdtemp(prefix="ostrim-throughput-", dir=args.workdir)
    tracker = Tracker()
    results = []
    try:
        seed_dir = os.path.join(work, "seed")
        os.mkdir(seed_dir)
        torrent = make_torrent(seed_dir, args.size_mib << 20, args.piece_kib << 10)
        source = os.path.join(seed_dir, "data.bin")
        turn = 0
        for transport in args.transports.split(","):
            for row in args.rows.split(","):
                count, encryption = ROWS[row]
                for kind in args.seeders.split(","):
                    seeders = []
                    try:
                        for _ in range(count):
                            seeders.append(Seeder(kind, fetch, torrent, seed_dir, encryption, transport))
                        ports = [s.port for s in seeders]
                        runs = {c: [] for c in clients}
                        failures = {c: [] for c in clients}
                        for _ in range(args.rounds):
                            order = clients[turn % len(clients):] + clients[:turn % len(clients)]
                            turn += 1
                            for c in order:
                                if c == "aria2" and transport == "utp":
                                    continue
                                try:
                                    runs[c].append(download(c, fetch, torrent, source, work, ports, encryption,
                                                            transport, tracker, args.timeout))
                                except RuntimeError as e:
                                    failures[c].append(str(e))
                                    print("  failed:", e, file=sys.stderr)
                    finally:
                        for s in seeders:
                            s.stop()
                    for c in clients:
                        results.append(summarise(transport, row, kind, c, runs[c], failures[c]))
                        print_row(results[-1])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    print_table(results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


def summarise(transport, row, seeder, client, runs, failures):
    r = {"transport": transport, "row": row, "seeder": seeder, "client": client, "runs": runs,
         "failures": failures}
    if runs:
        r["mb_s"] = statistics.median(b / s / 1e6 for b, s, _ in runs)
        r["cpu_s_per_gib"] = statistics.median(cpu / (b / (1 << 30)) for b, _, cpu in runs)
    return r


def cells(r):
    if r["client"] == "aria2" and r["transport"] == "utp":
        return "n/a (no uTP)", "", ""
    if "mb_s" not in r:
        return "failed", "", "%d failed" % len(r["failures"])
    note = "%d of %d failed" % (len(r["failures"]), len(r["failures"]) + len(r["runs"])) if r["failures"] else ""
    return "%.0f" % r["mb_s"], "%.2f" % r["cpu_s_per_gib"], note


def print_row(r):
    rate, cpu, note = cells(r)
    print("%-4s %-13s %-10s %-10s %10s MB/s %8s CPU s/GiB %s" % (r["transport"], r["row"], r["seeder"], r["client"],
                                                                  rate, cpu, note), flush=True)


def print_table(results):
    """Markdown, with ours against the faster of the others in each row: rate ratio and CPU ratio."""
    print("| transport | row | seeders | client | MB/s | CPU s/GiB | ours / fastest other |")
    print("|---|---|---|---|---:|---:|---|")
    groups = {}
    for r in results:
        groups.setdefault((r["transport"], r["row"], r["seeder"]), []).append(r)
    for key, rs in groups.items():
        ours = next((r for r in rs if r["client"] == "ours" and "mb_s" in r), None)
        others = [r for r in rs if r["client"] not in ("ours", "base") and "mb_s" in r]
        best = max(others, key=lambda r: r["mb_s"]) if others else None
        for r in rs:
            rate, cpu, note = cells(r)
            ratio = ""
            base = next((b for b in rs if b["client"] == "base" and "mb_s" in b), None)
            if r is base and ours:
                ratio = "ours / base: %.2fx rate, %.2fx CPU" % (ours["mb_s"] / base["mb_s"],
                                                               ours["cpu_s_per_gib"] / base["cpu_s_per_gib"])
            if r is ours and best:
                ratio = "%.2fx rate, %.2fx CPU vs %s" % (ours["mb_s"] / best["mb_s"],
                                                          ours["cpu_s_per_gib"] / best["cpu_s_per_gib"],
                                                          best["client"])
            print("| %s | %s | %s | %s | %s | %s | %s |" % (key[0], key[1], key[2], r["client"], rate, cpu,
                                                             " ".join(x for x in (ratio, note) if x)))


if __name__ == "__main__":
    main()
