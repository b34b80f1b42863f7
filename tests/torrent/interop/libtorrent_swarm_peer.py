#!/usr/bin/python3
"""Joins one torrent (no data of its own) with a libtorrent session on 127.0.0.1, for peer-exchange
interoperability tests.

Prints "ready <listen port>", connects to each --connect port on 127.0.0.1, then prints
"peer <port> <source bits>" the first time it is connected to each peer (the port as libtorrent
knows the peer, the bits libtorrent's peer_info.source: 4 is peer exchange). Runs until its
standard input closes.
"""

import argparse
import sys
import threading
import time

import libtorrent as lt
from loopback_session import session


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torrent", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--connect", type=int, action="append", default=[])
    args = ap.parse_args()

    ses = session("enabled", "both")
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.dir
    h = ses.add_torrent(params)
    print("ready", ses.listen_port(), flush=True)

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    seen = set()
    while not stop.is_set():
        connected = set()
        for p in h.get_peer_info():
            connected.add(p.ip[1])
            if p.ip[1] not in seen:
                seen.add(p.ip[1])
                print("peer", p.ip[1], int(p.source), flush=True)
        for port in args.connect:
            if port not in connected:
                h.connect_peer(("127.0.0.1", port))
        time.sleep(0.05)


if __name__ == "__main__":
    main()
