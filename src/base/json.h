#pragma once
// A compact JSON writer that produces the bytes Go's encoding/json produces: fields in the order
// the caller writes them, "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 replaced by
// U+FFFD, floats in Go's shortest form, and NaN or infinities refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim {

// The error a NaN or infinite float is refused with ("json: unsupported value: NaN").
Error JsonUnsupportedValue(double v);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // An object key; the next call writes its value.
  void key(std::string_view k);

  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void integer(std::int64_t v);
  void unsignedInteger(std::uint64_t v);
  // NaN and infinities are refused: error() records it and `null` keeps the text well-formed.
  void number(double v, int bits = 64);
  // An already-encoded JSON value, written as is.
  void raw(std::string_view json);

  // The first error met (a refused float), or nil.
  const Error& error() const { return err_; }

 private:
  void separate();
  std::string& out_;
  std::vector<bool> firstInScope_;
  bool afterKey_ = false;
  Error err_;
};

// Appends s as a JSON string literal, escaped as Go escapes it (HTML-safe).
void AppendJsonString(std::string& out, std::string_view s);
// Appends a float as Go's encoding/json writes it (bits 32 or 64); v must be finite.
void AppendJsonFloat(std::string& out, double v, int bits = 64);

}  // namespace ostrim
