#!/usr/bin/python3
"""Seeds a given torrent from a libtorrent session on 127.0.0.1, for interoperability tests.

The data must already sit under --save-path as the torrent lays it out. Prints one line:
    ready <port>
and seeds until its standard input closes (the test's way of stopping it) or it is killed.
"""

import argparse
import sys

import libtorrent as lt

ENCRYPTION = {"forced": lt.enc_policy.pe_forced, "enabled": lt.enc_policy.pe_enabled,
              "disabled": lt.enc_policy.pe_disabled}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torrent", required=True)
    ap.add_argument("--save-path", required=True)
    ap.add_argument("--encryption", choices=ENCRYPTION, default="enabled")
    ap.add_argument("--upload-rate", type=int, default=0, help="bytes per second, 0 for no limit")
    args = ap.parse_args()

    settings = {
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "allow_multiple_connections_per_ip": True,
        "in_enc_policy": ENCRYPTION[args.encryption],
        "out_enc_policy": ENCRYPTION[args.encryption],
        "allowed_enc_level": lt.enc_level.pe_both,
        "alert_mask": 0,
    }
    ses = lt.session(settings)
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.save_path
    params.flags = lt.torrent_flags.seed_mode
    handle = ses.add_torrent(params)
    # A torrent's own limit holds on loopback too, where the session's would not.
    handle.set_upload_limit(args.upload_rate)
    print("ready", ses.listen_port(), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
