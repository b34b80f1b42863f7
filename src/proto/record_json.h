#pragma once
// A schema message written by a general-purpose JSON encoder, as the node's generated records
// are: each field under its schema name (block_hash, not blockHash) in declaration order, left
// out when it holds its zero value. This is not the protobuf JSON mapping.
//
//   - integers and enumeration values as numbers, bool as true, float in its 32-bit shortest form;
//   - strings as JSON strings, byte strings in standard padded base64;
//   - a message field present as an object (even when empty), absent left out;
//   - an optional scalar or string present (even when zero) written, absent left out;
//   - a byte string, optional or not, left out when empty;
//   - a repeated field left out when empty, otherwise an array;
//   - fields outside the schema are never written.

#include <string>

#include <google/protobuf/message.h>

#include "base/error.h"
#include "base/json.h"

namespace ostrim::proto {

// Writes message as one JSON value through w; a NaN or infinite float fails as Go's encoder does.
Error RecordJsonTo(JsonWriter& w, const google::protobuf::Message& message);

// The compact JSON text of message; a null message gives "null".
Result<std::string> RecordJson(const google::protobuf::Message* message);

}  // namespace ostrim::proto
