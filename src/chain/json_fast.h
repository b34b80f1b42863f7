#pragma once
// JsonUnmarshal with a quick check in front. The general reader validates through a parser that
// handles every oddity Go tolerates and is slow on long strings (code blobs in the network
// specifications). Text that is plainly well formed (strict JSON, valid UTF-8, no surrogate
// escapes) is decoded straight away; anything else takes the general path, so results and error
// texts are the same as JsonUnmarshal's.

#include <string_view>

#include "base/error.h"
#include "base/json_decode.h"

namespace ostrim::chain {

// Whether data is one strict JSON value, nested at most maxDepth deep, whose strings are valid
// UTF-8 without surrogate escapes. False does not mean malformed, only "not plainly well formed".
bool isPlainWellFormedJson(std::string_view data, int maxDepth);

template <class T>
Error JsonUnmarshalFast(std::string_view data, T& target) {
  const JsonDecodeOptions options;
  if (!isPlainWellFormedJson(data, options.maxDepth)) return JsonUnmarshal(data, target, options);
  json_detail::Decoder d(data);
  if (Error err = json_detail::decode(d, target)) return err;
  return d.savedError();
}

}  // namespace ostrim::chain
