#!/usr/bin/python3
"""An HTTP tracker on 127.0.0.1 that answers every announce with one fixed peer, for tests that
bring a client which finds peers only through trackers (aria2, transmission) to our own.

Prints "ready <port>", then serves until its standard input closes.
"""

import argparse
import http.server
import socket
import struct
import sys
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer-port", type=int, required=True)
    args = ap.parse_args()
    peers = socket.inet_aton("127.0.0.1") + struct.pack(">H", args.peer_port)
    body = b"d8:intervali60e12:min intervali60e5:peers6:" + peers + b"e"

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
