#pragma once
// The node record's error values, compared by identity, and KeyError, the error of an entry that
// is missing or does not decode.

#include <string>

#include "base/error.h"

namespace ostrim::p2p::enr {

const Error& ErrInvalidSig();      // "invalid signature on node record"
const Error& ErrNotSorted();       // "record key/value pairs are not sorted by key"
const Error& ErrDuplicateKey();    // "record contains duplicate key"
const Error& ErrIncompletePair();  // "record contains incomplete k/v pair"
const Error& ErrEncodeUnsigned();  // "can't encode unsigned record"
const Error& ErrNotFound();        // "no such key in record"
const Error& ErrTooBig();          // "record bigger than 300 bytes"

class KeyError final : public ErrorImpl {
 public:
  KeyError(std::string key, Error err) : Key(std::move(key)), Err(std::move(err)) {}
  // "missing ENR key %q" when the key is absent, else "ENR key %q: %v".
  std::string message() const override;

  std::string Key;
  Error Err;
};

// Whether err is a KeyError for a key the record does not hold.
bool IsNotFound(const Error& err);

// Makes the error values; idempotent. They are also made on first use.
void init();

}  // namespace ostrim::p2p::enr
