#pragma once
// The RLP codec: Stream (the pull decoder), Decode/DecodeBytes, Encode/EncodeToBytes, RawValue,
// Any and the hand-written single-item codecs. Including any of the codec's headers brings in
// all of them, because the two directions' templates name each other.

#include "rlp/any.h"
#include "rlp/decode.h"
#include "rlp/encode.h"
#include "rlp/errors.h"
#include "rlp/io.h"
#include "rlp/kind.h"
#include "rlp/raw.h"
#include "rlp/stream.h"
#include "rlp/tags.h"
