#!/usr/bin/python3
"""Seeds one small torrent from a libtorrent session on 127.0.0.1, for interoperability tests.

Writes the data and the .torrent into --dir, then prints one line:
    ready <port> <info hash hex> <piece count> <piece length> <total length>
and seeds until its standard input closes (the test's way of stopping it) or it is killed.
"""

import argparse
import os
import sys

import libtorrent as lt

ENCRYPTION = {"forced": lt.enc_policy.pe_forced, "enabled": lt.enc_policy.pe_enabled,
              "disabled": lt.enc_policy.pe_disabled}
LEVEL = {"plaintext": lt.enc_level.pe_plaintext, "rc4": lt.enc_level.pe_rc4,
         "both": lt.enc_level.pe_both}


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
    ap.add_argument("--length", type=int, default=5 * 16384 + 1000)
    ap.add_argument("--piece-length", type=int, default=16384)
    args = ap.parse_args()

    info = make_torrent(args.dir, "data.bin", args.length, args.piece_length)
    settings = {
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "allow_multiple_connections_per_ip": True,
        "in_enc_policy": ENCRYPTION[args.encryption],
        "out_enc_policy": ENCRYPTION[args.encryption],
        "allowed_enc_level": LEVEL[args.level],
        "alert_mask": 0,
    }
    ses = lt.session(settings)
    params = lt.add_torrent_params()
    params.ti = info
    params.save_path = args.dir
    params.flags = lt.torrent_flags.seed_mode
    ses.add_torrent(params)

    print("ready", ses.listen_port(), str(info.info_hash()), info.num_pieces(),
          info.piece_length(), info.total_size(), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
