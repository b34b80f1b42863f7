#!/usr/bin/python3
"""A python3-libtorrent peer that finds its swarm through one tracker only.

Usage: lt_tracker_peer.py TORRENT DIR TRACKER seed|leech
Prints "ready <port>", then for a leecher "complete" once it has every piece, and runs until its
standard input closes.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))

import libtorrent as lt  # noqa: E402
from loopback_session import session, wait_until_serving  # noqa: E402


def main():
    torrent, directory, tracker, mode = sys.argv[1:5]
    ses = session("enabled", "both")
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(torrent)
    params.save_path = directory
    params.trackers = [tracker]
    h = ses.add_torrent(params)
    wait_until_serving(ses, h)
    print("ready", ses.listen_port(), flush=True)
    if mode == "leech":
        deadline = time.monotonic() + 120
        while not h.status().is_seeding and time.monotonic() < deadline:
            # Asks the tracker again at once rather than after its interval.
            if h.status().num_peers == 0:
                h.force_reannounce()
            time.sleep(0.2)
        print("complete" if h.status().is_seeding else "timeout", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
