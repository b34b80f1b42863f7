#!/usr/bin/python3
"""Our clients in a swarm with python3-libtorrent, aria2 and transmission, opentracker, a DHT and
a web seed, all on this machine, through two scenarios:

swarm  one seeder of each kind; several of our leechers (every other one from a magnet link,
       each with its own encryption policy) join at different times, find each other through
       the tracker and the DHT, and each ends with the source's bytes.
churn  rate-limited seeders and a web seed; mid-transfer a seeder is killed and another started,
       the tracker goes down (and later up), the web seed starts failing every request, our own
       seeder is restarted, and one of our leechers is SIGKILLed and started again on the same
       data directory: it must resume from its completion records, downloading about what was
       missing and never the whole, and end with the source's bytes like the other.

--size short is what ctest runs (64 MiB in 40 files); --size long is 1 GiB in 200 files with six
leechers (scripts/scenarios). Prints one line per scenario and exits non-zero when one failed.
"""

import argparse
import os
import signal
import sys
import time
import traceback

# Nothing written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from services import (Aria2Seeder, DhtNode, Failure, LibtorrentSeeder, Nginx, Opentracker,  # noqa: E402
                      OurPeer, TransmissionSeeder, World, make_files, make_torrent, same_tree)

SIZES = {
    # files, bytes, piece length, leechers, seconds between leechers joining (each takes a few
    # seconds, so they overlap and trade with each other)
    "short": (40, 64 << 20, 256 << 10, 3, 1),
    "long": (200, 1 << 30, 1 << 20, 6, 1),
}


class Torrent:
    def __init__(self, world, size, tracker):
        files, total, piece_length, self.leechers, self.stagger = SIZES[size]
        self.source = world.mkdir("source")
        self.top = make_files(self.source, "snapshots", files, total, seed=44)
        self.path = os.path.join(world.root, "snapshots.torrent")
        self.info_hash, self.pieces, self.length = make_torrent(self.path, self.top, piece_length, [tracker.http])
        self.piece_length = piece_length

    def check(self, leecher):
        diff = same_tree(self.top, os.path.join(leecher.data_dir, "snapshots"))
        if diff:
            raise Failure("%s: %s differs from the source" % (leecher.name, diff))


def stop_all(world, peers):
    """Stops every peer; ours must end cleanly."""
    for p in peers:
        if isinstance(p, OurPeer):
            p.stop()
        else:
            world.forget(p.proc)
            p.proc.stop()


def swarm(world, t, tracker, log):
    seeders = [OurPeer(world, "our-seeder", t.path, t.source, seed=True, trackers=[tracker.http])]
    seeders.append(LibtorrentSeeder(world, "lt-seeder", t.path, t.source))
    seeders.append(Aria2Seeder(world, "aria2-seeder", t.path, t.source))
    try:
        seeders.append(TransmissionSeeder(world, "tr-seeder", t.path, t.source))
    except Failure as e:
        log("  transmission seeder left out: %s" % e)
    # Our seeder checks the source before it serves it.
    seeders[0].wait_complete(600)
    log("  seeders: " + ", ".join("%s at %s" % (type(s).__name__, s.addr) for s in seeders))
    leechers = []
    # Every other leecher starts from a magnet link, and each speaks its own encryption policy.
    magnet = "magnet:?xt=urn:btih:" + t.info_hash
    policies = ("enabled", "required", "disabled")
    for i in range(t.leechers):
        if i:
            time.sleep(t.stagger)
        leechers.append(OurPeer(world, "leecher%d" % i, magnet if i % 2 else t.path, world.mkdir("leecher%d" % i),
                                peers=[s.addr for s in seeders], trackers=[tracker.http],
                                encryption=policies[i % len(policies)]))
    for lc in leechers:
        took = lc.wait_complete(1800)
        t.check(lc)
        p = lc.progress()
        log("  %s: joined at %.1fs, complete and verified after %.1fs; %d bytes read; up to %d peers known"
            % (lc.name, lc.started, took, p["read"], lc.peak("known")))
    stop_all(world, leechers + seeders)


def churn(world, t, tracker, log):
    # About 40 s of transfer if nothing went wrong, so that each fault lands mid-transfer.
    rate = max(t.length // 40 // 3, 256 << 10)
    lt_seeder = LibtorrentSeeder(world, "lt-seeder", t.path, t.source, upload_rate=rate)
    ours = OurPeer(world, "our-seeder", t.path, t.source, seed=True, trackers=[tracker.http], upload_rate=rate)
    ours.wait_complete(600)
    web = Nginx(world, t.source, max(rate // (16 << 10), 1))
    peers = [lt_seeder.addr, ours.addr]
    a_dir = world.mkdir("leecher-a")

    def leecher(name, data_dir):
        return OurPeer(world, name, t.path, data_dir, peers=peers, webseeds=[web.url], trackers=[tracker.http])

    a = leecher("leecher-a", a_dir)
    b = leecher("leecher-b", world.mkdir("leecher-b"))

    def at(fraction):
        return a.wait_progress("%d%% complete" % (fraction * 100),
                               lambda p: p["total"] and p["completed"] >= fraction * t.length, 600)

    at(0.15)
    world.forget(lt_seeder.proc)
    lt_seeder.proc.kill()
    lt_seeder = LibtorrentSeeder(world, "lt-seeder-again", t.path, t.source, upload_rate=rate)
    for p in (a, b):
        p.add_peer(lt_seeder.addr)
    log("  libtorrent seeder killed and started again at %s" % lt_seeder.addr)

    at(0.25)
    tracker.down()
    log("  tracker down")

    at(0.35)
    web.fail_from_now()
    world.forget(ours.proc)
    ours.proc.kill()
    ours = OurPeer(world, "our-seeder-again", t.path, t.source, seed=True, trackers=[tracker.http], upload_rate=rate)
    for p in (a, b):
        p.add_peer(ours.addr)
    log("  web seed failing every request; our seeder killed and started again at %s" % ours.addr)

    before = at(0.5)
    world.forget(a.proc)
    a.proc.kill()
    if before["completed"] >= t.length:
        raise Failure("leecher-a finished before it could be killed: the seeders' limits did not hold")
    log("  leecher-a SIGKILLed with %d of %d bytes verified (%d bytes read)" % (before["completed"], t.length,
                                                                               before["read"]))
    tracker.start()
    a = leecher("leecher-a-again", a_dir)
    resumed = a.wait_progress("the check of what it had", lambda p: p["total"] > 0 and p["completed"] >= before["completed"], 300)
    log("  leecher-a started again: %d bytes verified from the start" % resumed["completed"])
    for p in (a, b):
        p.wait_complete(1800)
        t.check(p)
    missing = t.length - before["completed"]
    read = a.progress()["read"]
    # Pieces in flight at the kill (partly received, or received and not yet checked) are fetched
    # again. Killed past half way, even this much more is still well short of the whole.
    slack = max(32 * t.piece_length, t.length // 10)
    log("  leecher-a read %d bytes after the restart; %d were missing (%+.1f pieces)"
        % (read, missing, (read - missing) / t.piece_length))
    if read > missing + slack:
        raise Failure("leecher-a read %d bytes after its restart, but only %d were missing" % (read, missing))
    stop_all(world, [a, b, ours, lt_seeder])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", choices=SIZES, default="short")
    ap.add_argument("--peer-binary", required=True, help="the scenario_peer program")
    ap.add_argument("--only", choices=("swarm", "churn"), action="append")
    ap.add_argument("--keep", action="store_true", help="keep the run's directory (data and logs)")
    args = ap.parse_args()
    # A stopped run still stops everything it started (the finally below).
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))

    begin = time.monotonic()

    def log(line):
        print("%6.1fs %s" % (time.monotonic() - begin, line), flush=True)

    world = World(os.path.abspath(args.peer_binary), keep=args.keep)
    results = []
    try:
        started = time.monotonic()
        tracker = Opentracker(world)
        t = Torrent(world, args.size, tracker)
        tracker.start([t.info_hash])
        world.dht = DhtNode(world)
        log("torrent %s: %d bytes, %d pieces; made in %.0fs; run directory %s"
            % (t.info_hash, t.length, t.pieces, time.monotonic() - started, world.root))
        for name, fn in (("swarm", swarm), ("churn", churn)):
            if args.only and name not in args.only:
                continue
            log("%s:" % name)
            started = time.monotonic()
            try:
                fn(world, t, tracker, log)
                results.append((name, "PASS", time.monotonic() - started, ""))
            except Exception as e:  # pylint: disable=broad-except
                detail = str(e) if isinstance(e, Failure) else traceback.format_exc()
                results.append((name, "FAIL", time.monotonic() - started, detail))
                if tracker.proc is None or not tracker.proc.alive():
                    tracker.start()
    finally:
        if any(r[1] == "FAIL" for r in results):
            world.keep = True
        world.close()
    for name, verdict, seconds, detail in results:
        log("%s %s %.0fs %s" % (verdict, name, seconds, detail))
    if any(r[1] == "FAIL" for r in results):
        log("logs kept in %s" % os.path.join(world.root, "logs"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
