#!/usr/bin/python3
"""Downloads one torrent with a libtorrent session on 127.0.0.1 from one given peer, for
interoperability tests and benchmarks.

Prints "ready <listen port>" once libtorrent accepts peers for the torrent, connects to --peer when given, and prints
"complete <payload bytes downloaded> <seconds> <cpu seconds>" once every piece is verified (or
"timeout <bytes>" when --timeout passes first). Then waits until its standard input closes.
"""

import argparse
import os
import sys
import time

import libtorrent as lt
from loopback_session import ENCRYPTION, LEVEL, TRANSPORT, session, wait_until_serving



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torrent", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--peer-port", type=int, default=0)
    ap.add_argument("--encryption", choices=ENCRYPTION, default="enabled")
    ap.add_argument("--level", choices=LEVEL, default="both")
    ap.add_argument("--transport", choices=TRANSPORT, default="tcp")
    ap.add_argument("--timeout", type=float, default=40)
    args = ap.parse_args()

    ses = session(args.encryption, args.level, args.transport)
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.dir
    h = ses.add_torrent(params)
    wait_until_serving(ses, h)
    print("ready", ses.listen_port(), flush=True)

    start = time.monotonic()
    cpu0 = time.process_time()
    if args.peer_port:
        h.connect_peer(("127.0.0.1", args.peer_port))
    while True:
        st = h.status()
        if st.is_seeding:
            print("complete", st.total_payload_download, round(time.monotonic() - start, 6),
                  round(time.process_time() - cpu0, 6), flush=True)
            break
        if time.monotonic() - start > args.timeout:
            print("timeout", st.total_payload_download, flush=True)
            break
        if args.peer_port and st.num_peers == 0:
            h.connect_peer(("127.0.0.1", args.peer_port))
        time.sleep(0.02)
    h.flush_cache()
    sys.stdin.read()


if __name__ == "__main__":
    main()
