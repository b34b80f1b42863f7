#!/usr/bin/python3
"""An HTTP tracker on 127.0.0.1 (or --host) that answers every announce with one fixed peer on
the same address, for tests that bring a client which finds peers only through trackers (aria2,
transmission) to our own.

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
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    peers = socket.inet_aton(args.host) + struct.pack(">H", args.peer_port)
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

    server = http.server.ThreadingHTTPServer((args.host, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
