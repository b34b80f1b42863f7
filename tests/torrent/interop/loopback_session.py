"""The libtorrent session both interoperability peers run: 127.0.0.1 only, one transport only
(TCP by default: libtorrent tries uTP first, and a peer listening on TCP alone then waits out a
uTP connect timeout; or uTP alone), nothing that reaches beyond the machine, and the
stream-encryption policy asked for."""

import time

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
        # The end of a torrent's check and the listening sockets, for wait_until_serving.
        "alert_mask": lt.alert.category_t.status_notification,
    }
    if utp:
        # With the default 208 KiB a burst of datagrams overflows the receiving socket whenever
        # its thread is slow to be scheduled, and every loss costs uTP a retransmission timeout
        # of a second or more: transfers then measure the machine's load, not the peers.
        settings["recv_socket_buffer_size"] = 4 << 20
        settings["send_socket_buffer_size"] = 4 << 20
    return lt.session(settings)


def wait_until_serving(ses, handle, timeout=30):
    """Waits until the session listens and libtorrent has checked the torrent, so that whoever
    reads the "ready" line printed next can connect at once. Until the check has ended libtorrent
    drops the peers that ask for the torrent, or keeps them waiting for its bitfield: its state
    reads "finished" or "seeding" a moment before that, so only the alert that ends the check
    will do."""
    deadline = time.monotonic() + timeout
    checked = False
    while not checked or ses.listen_port() == 0:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("libtorrent: torrent not checked after %ds (%s)" % (timeout, handle.status().state))
        ses.wait_for_alert(max(1, int(left * 1000)))
        for alert in ses.pop_alerts():
            if isinstance(alert, lt.torrent_checked_alert) and alert.handle == handle:
                checked = True
