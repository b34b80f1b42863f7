#pragma once
// The engine's published diagnostic counters. init() publishes them all, in the documented
// order, together with the rest of the package's start-up values.

#include <memory>

#include "torrent/vars/vars.h"

namespace torrent {

// The counter map "torrent", into which most engine events are counted by name.
vars::Map& torrentVars();
// Maps placed inside "torrent".
vars::Map& successfulHandshakePeerReservedBytes();
vars::Map& peersSupportingExtension();
vars::Map& chunksReceived();
// Top-level maps keyed by what peers send.
vars::Map& completedHandshakeConnectionFlags();
vars::Map& requestedChunkLengths();
vars::Map& messageTypesReceived();
// Counters published at top level, beside "torrent" rather than inside it.
vars::Int& connsToSelf();
vars::Int& receivedKeepalives();
vars::Int& requestsReceivedForMissingPieces();
// A gauge: chunk writes to storage running now.
vars::Int& torrentConcurrentChunkWrites();

// The most requests kept outstanding at one peer: (16384 - 5) / 17, so that one request update
// and an interested message fit in 16 KiB.
inline constexpr int maxLocalToRemoteRequests = (16384 - 5) / 17;

// A random non-zero seed for hashing peer addresses.
std::uint64_t addrHashSeed();

// Package start-up. Idempotent.
void init();

}  // namespace torrent
