#pragma once
// Errors of the transaction codecs, in the RLP namespace's family of parse errors.

#include "base/error.h"

namespace ostrim::types {

// "rlp parse transaction": recognised as rlp::ErrRlpParse and rlp::ErrRlpBase.
const Error& ErrTransactionParse();

}  // namespace ostrim::types
