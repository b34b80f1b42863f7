#pragma once
// The process-wide pools of encode buffers and decode streams.

#include "rlp/encbuf.h"
#include "rlp/pool.h"

namespace ostrim::rlp {

class Stream;

Pool<EncBuffer>& encBufferPool();
Pool<Stream>& decodeStreamPool();

}  // namespace ostrim::rlp
