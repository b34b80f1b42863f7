#!/usr/bin/python3
"""Times python3-libtorrent's bdecode (and bencode) of a file, in MB/s.

Usage: libtorrent_bdecode.py FILE   (make FILE with bench_torrent_bencode --write-metainfo=FILE)
"""
import sys
import time

import libtorrent as lt


def rate(fn, size, rounds=10):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return size / best / 1e6, best * 1e3


def main():
    data = open(sys.argv[1], "rb").read()
    decoded = lt.bdecode(data)
    mbps, ms = rate(lambda: lt.bdecode(data), len(data))
    print(f"libtorrent bdecode: {ms:.1f} ms, {mbps:.0f} MB/s ({len(data)} bytes)")
    mbps, ms = rate(lambda: lt.bencode(decoded), len(data))
    print(f"libtorrent bencode: {ms:.1f} ms, {mbps:.0f} MB/s")


if __name__ == "__main__":
    main()
