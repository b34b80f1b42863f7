#!/usr/bin/python3
"""Seeds one small torrent from a libtorrent session on 127.0.0.1, for interoperability tests.

Writes the data and the .torrent into --dir (or, with --torrent, seeds that torrent from the data
already under --dir), then prints one line:
    ready <port> <info hash hex> <piece count> <piece length> <total length>
and seeds until its standard input closes (the test's way of stopping it) or it is killed.
"""

import argparse
import os
import sys
import time

import libtorrent as lt
from loopback_session import ENCRYPTION, LEVEL, TRANSPORT, session


def make_torrent(directory, name, length, piece_length):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        # Deterministic content, so a test can know what any piece holds.
        f.write(bytes((i * 31 + 7) % 251 for i in range(length)))
    fs = lt.file_storage()
    lt.add_files(fs, path)
    ct = lt.create_torrent(fs, piece_length)
    lt.set_piece_hashes(ct, directory)
    info = lt.torrent_info(ct.generate())
    with open(path + ".torrent", "wb") as f:
        f.write(lt.bencode(ct.generate()))
    return info


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--encryption", choices=ENCRYPTION, default="enabled")
    ap.add_argument("--level", choices=LEVEL, default="both")
    ap.add_argument("--transport", choices=TRANSPORT, default="tcp")
    ap.add_argument("--length", type=int, default=5 * 16384 + 1000)
    ap.add_argument("--piece-length", type=int, default=16384)
    ap.add_argument("--torrent", help="seed this existing torrent, its data under --dir, instead")
    ap.add_argument("--upload-rate", type=int, default=0, help="bytes per second, 0 for no limit")
    args = ap.parse_args()

    if args.torrent:
        info = lt.torrent_info(args.torrent)
    else:
        info = make_torrent(args.dir, "data.bin", args.length, args.piece_length)
    ses = session(args.encryption, args.level, args.transport)
    params = lt.add_torrent_params()
    params.ti = info
    params.save_path = args.dir
    params.flags = lt.torrent_flags.seed_mode
    handle = ses.add_torrent(params)
    # A torrent's own limit holds on loopback too, where the session's would not.
    handle.set_upload_limit(args.upload_rate)
    # The torrent checks its resume data first, and until it seeds libtorrent closes every
    # connection for it: a peer that dials on "ready" must find it seeding.
    deadline = time.monotonic() + 30
    while handle.status().state != lt.torrent_status.seeding:
        if time.monotonic() > deadline:
            sys.exit("the torrent did not start seeding within 30 s")
        time.sleep(0.001)

    print("ready", ses.listen_port(), str(info.info_hash()), info.num_pieces(),
          info.piece_length(), info.total_size(), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
