"""The libtorrent session both interoperability peers run: 127.0.0.1 only, TCP only (libtorrent
tries uTP first, and a peer listening on TCP alone then waits out a uTP connect timeout), nothing
that reaches beyond the machine, and the stream-encryption policy asked for."""

import time

import libtorrent as lt

ENCRYPTION = {"forced": lt.enc_policy.pe_forced, "enabled": lt.enc_policy.pe_enabled,
              "disabled": lt.enc_policy.pe_disabled}
LEVEL = {"plaintext": lt.enc_level.pe_plaintext, "rc4": lt.enc_level.pe_rc4,
         "both": lt.enc_level.pe_both}


def session(encryption, level):
    return lt.session({
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "allow_multiple_connections_per_ip": True,
        "enable_outgoing_utp": False,
        "enable_incoming_utp": False,
        "in_enc_policy": ENCRYPTION[encryption],
        "out_enc_policy": ENCRYPTION[encryption],
        "allowed_enc_level": LEVEL[level],
        # State changes only, for wait_until_serving.
        "alert_mask": lt.alert.category_t.status_notification,
    })


# Until a torrent has been checked, libtorrent drops every connection that asks for it.
SERVING = (lt.torrent_status.downloading, lt.torrent_status.finished, lt.torrent_status.seeding)


def wait_until_serving(ses, handle, timeout=30):
    """Waits until the session listens and the torrent accepts peers, so that whoever reads the
    "ready" line printed next can connect at once."""
    deadline = time.monotonic() + timeout
    while ses.listen_port() == 0 or handle.status().state not in SERVING:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("libtorrent: torrent not serving after %ds (%s)" % (timeout, handle.status().state))
        # A state change posts an alert, so this wakes as soon as there is something to look at.
        ses.wait_for_alert(max(1, int(left * 1000)))
        ses.pop_alerts()
