/*
 * Keeps each record error in a function-local static made on the first call, so that every caller
 * compares against the same object. KeyError ties such an error, or a decoder's, to the key it
 * concerns.
 */
#include "p2p/enr/errors.h"

#include "base/format.h"
#include "p2p/enr/record.h"

namespace ostrim::p2p::enr {

const Error& ErrInvalidSig() {
  static const Error e = NewError("invalid signature on node record");
  return e;
}
const Error& ErrNotSorted() {
  static const Error e = NewError("record key/value pairs are not sorted by key");
  return e;
}
const Error& ErrDuplicateKey() {
  static const Error e = NewError("record contains duplicate key");
  return e;
}
const Error& ErrIncompletePair() {
  static const Error e = NewError("record contains incomplete k/v pair");
  return e;
}
const Error& ErrEncodeUnsigned() {
  static const Error e = NewError("can't encode unsigned record");
  return e;
}
const Error& ErrNotFound() {
  static const Error e = NewError("no such key in record");
  return e;
}
const Error& ErrTooBig() {
  static const Error e = NewError(Sprintf("record bigger than %d bytes", MaxRecordSize));
  return e;
}

std::string KeyError::message() const {
  if (Err == ErrNotFound()) return Sprintf("missing ENR key %q", Key);
  return Sprintf("ENR key %q: %v", Key, Err);
}

// Tests the inner Err of a KeyError: a bare ErrNotFound() gives false, and so does a KeyError that
// holds a decoding error.
bool IsNotFound(const Error& err) {
  const auto* ke = As<KeyError>(err);
  return ke != nullptr && ke->Err == ErrNotFound();
}

// ErrTooBig() formats its text from MaxRecordSize, so a changed limit shows up in the message.
void init() {
  ErrInvalidSig();
  ErrNotSorted();
  ErrDuplicateKey();
  ErrIncompletePair();
  ErrEncodeUnsigned();
  ErrNotFound();
  ErrTooBig();
}

}  // namespace ostrim::p2p::enr
