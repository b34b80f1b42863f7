"""The libtorrent session both interoperability peers run: 127.0.0.1 only, one transport only
(TCP by default: libtorrent tries uTP first, and a peer listening on TCP alone then waits out a
uTP connect timeout; or uTP alone), nothing that reaches beyond the machine, and the
stream-encryption policy asked for."""

import libtorrent as lt

ENCRYPTION = {"forced": lt.enc_policy.pe_forced, "enabled": lt.enc_policy.pe_enabled,
              "disabled": lt.enc_policy.pe_disabled}
LEVEL = {"plaintext": lt.enc_level.pe_plaintext, "rc4": lt.enc_level.pe_rc4,
         "both": lt.enc_level.pe_both}
TRANSPORT = ("tcp", "utp")


def session(encryption, level, transport="tcp"):
    utp = transport == "utp"
    settings = {
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "allow_multiple_connections_per_ip": True,
        "enable_outgoing_utp": utp,
        "enable_incoming_utp": utp,
        "enable_outgoing_tcp": not utp,
        "enable_incoming_tcp": not utp,
        "in_enc_policy": ENCRYPTION[encryption],
        "out_enc_policy": ENCRYPTION[encryption],
        "allowed_enc_level": LEVEL[level],
        "alert_mask": 0,
    }
    if utp:
        # With the default 208 KiB a burst of datagrams overflows the receiving socket whenever
        # its thread is slow to be scheduled, and every loss costs uTP a retransmission timeout
        # of a second or more: transfers then measure the machine's load, not the peers.
        settings["recv_socket_buffer_size"] = 4 << 20
        settings["send_socket_buffer_size"] = 4 << 20
    return lt.session(settings)
