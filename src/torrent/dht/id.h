#pragma once
// Node ids and the XOR metric between them, and ids tied to an external address so that one
// address cannot pick where it sits in everyone's routing table.

#include <optional>

#include "torrent/dht/krpc.h"

namespace torrent::dht {

Id Distance(const Id& a, const Id& b);
// The number of leading bits a and b share (160 when equal).
int CommonPrefixLen(const Id& a, const Id& b);
// A random id.
Id RandomId();
// A random id sharing exactly the first bits bits of base (bits < 160).
Id RandomIdInBucket(const Id& base, int bits);
// An id whose leading 21 bits and last byte follow from ip and r (0..255); the rest is random.
Id SecureId(const net::IP& ip, std::uint8_t r);
// Whether id is one that SecureId could give for ip.
bool IdFitsIp(const Id& id, const net::IP& ip);

}  // namespace torrent::dht
