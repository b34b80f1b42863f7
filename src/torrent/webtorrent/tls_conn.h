#pragma once
// A TLS client session over an engine connection, itself a connection. Reads and writes may run
// on different threads at once (a reader blocked on the socket never holds up a writer).

#include <string>

#include "torrent/net/conn.h"

namespace torrent::webtorrent {

struct TlsConfig {
  // Checking the server's certificate chain and name is on unless this is set.
  bool InsecureSkipVerify = false;
  // Trusted roots in PEM; empty: the system's.
  std::string RootCAFile;
};

// Runs the client handshake with serverName (a host name or an IP literal) before deadline.
net::Result<net::ConnPtr> tlsClient(net::ConnPtr raw, const std::string& serverName, const TlsConfig& cfg,
                                    net::Clock::time_point deadline);

}  // namespace torrent::webtorrent
