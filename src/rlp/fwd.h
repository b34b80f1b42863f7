#pragma once
// Declarations shared by the two directions of the codec, so that each can name the other's
// templates before their definitions.

#include "base/error.h"
#include "rlp/tags.h"

namespace ostrim::rlp {

class Stream;
class EncBuffer;

namespace detail {

// Writes v; addressable tells whether v lies behind a pointer, in a vector, or in such a record
// or array (what a pointer-method EncodeRLP needs).
template <class T>
Error writeValue(const T& v, EncBuffer& b, const Tags& tags, bool addressable);

// Reads one item into v, in place.
template <class T>
Error decodeValue(Stream& s, T& v, const Tags& tags);

}  // namespace detail
}  // namespace ostrim::rlp
