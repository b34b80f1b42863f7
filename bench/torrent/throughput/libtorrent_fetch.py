#!/usr/bin/python3
"""Downloads one torrent with a python3-libtorrent session on 127.0.0.1 from the peers given, for
the throughput runs, and exits once every piece is verified.

Prints "complete <payload bytes> <seconds>" (from the first connect to the last verified piece), or
"timeout <bytes>" and exits 1 when --timeout passes first.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/torrent/interop"))
import libtorrent as lt  # noqa: E402
from loopback_session import TRANSPORT, session, wait_until_serving  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torrent", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--peer-port", type=int, action="append", required=True)
    ap.add_argument("--encryption", choices=("off", "required"), default="off")
    ap.add_argument("--transport", choices=TRANSPORT, default="tcp")
    ap.add_argument("--timeout", type=float, default=600)
    args = ap.parse_args()

    # "required": the RC4 stream throughout, as the other clients are asked for it.
    if args.encryption == "required":
        ses = session("forced", "rc4", args.transport)
    else:
        ses = session("disabled", "plaintext", args.transport)
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.dir
    h = ses.add_torrent(params)
    wait_until_serving(ses, h)

    start = time.monotonic()
    for port in args.peer_port:
        h.connect_peer(("127.0.0.1", port))
    while True:
        st = h.status()
        if st.is_seeding:
            print("complete", st.total_wanted_done, round(time.monotonic() - start, 6), flush=True)
            return 0
        if time.monotonic() - start > args.timeout:
            print("timeout", st.total_wanted_done, flush=True)
            return 1
        time.sleep(0.005)


if __name__ == "__main__":
    sys.exit(main())
