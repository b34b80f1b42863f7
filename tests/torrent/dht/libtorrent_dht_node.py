"""A python3-libtorrent DHT node for the interoperability tests, on 127.0.0.1 and bootstrapping from
the nodes given on the command line only. Reads commands from standard input, one per line, and
answers on standard output:
  announce HEX PORT  -> "announced P" at once, P being the port announced (the session's own,
                        whatever PORT says); the traversal goes on in the background
  lookup HEX         -> "peer HEX IP:PORT" for each peer found, then "lookup-done"
  nodes              -> "nodes N", the size of its routing table
It prints "port N" once listening."""

import sys
import tempfile
import threading

import libtorrent as lt


def main(save_path):
    bootstrap = ",".join(sys.argv[1:])
    ses = lt.session({
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": True,
        "dht_bootstrap_nodes": bootstrap,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        # Every node of the test shares 127.0.0.1: the defaults would take one of them at most.
        "dht_restrict_routing_ips": False,
        "dht_restrict_search_ips": False,
        "dht_enforce_node_id": False,
        "dht_prefer_verified_node_ids": False,
        "dht_ignore_dark_internet": False,
        "dht_aggressive_lookups": True,
        # The routing-table statistics come under no narrower category.
        "alert_mask": lt.alert.category_t.all_categories,
    })
    out_lock = threading.Lock()

    def say(line):
        with out_lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    say("port %d" % ses.listen_port())
    pending_announces = []

    def alerts():
        while True:
            ses.wait_for_alert(1000)
            for a in ses.pop_alerts():
                if isinstance(a, lt.dht_get_peers_reply_alert):
                    hex_hash = str(a.info_hash)
                    for ip, port in a.peers():
                        say("peer %s %s:%d" % (hex_hash, ip, port))
                    say("lookup-done")
                elif isinstance(a, lt.dht_stats_alert):
                    say("nodes %d" % sum(b["num_nodes"] for b in a.routing_table))

    threading.Thread(target=alerts, daemon=True).start()
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "announce":
            # The bindings leave dht_announce's flags out, so a torrent of that info hash announces
            # itself, on the session's own port.
            params = lt.add_torrent_params()
            params.info_hash = lt.sha1_hash(bytes.fromhex(parts[1]))
            params.save_path = save_path
            params.flags &= ~(lt.torrent_flags.auto_managed | lt.torrent_flags.paused)
            ses.add_torrent(params).force_dht_announce()
            say("announced %d" % ses.listen_port())
        elif parts[0] == "lookup":
            ses.dht_get_peers(lt.sha1_hash(bytes.fromhex(parts[1])))
        elif parts[0] == "nodes":
            ses.post_dht_stats()


# Standard input closes when the test is done with us: the folder goes with the session.
with tempfile.TemporaryDirectory(prefix="ostrim-dht-interop-") as folder:
    main(folder)
