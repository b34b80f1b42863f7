#pragma once
// The errors of bencode decoding and encoding.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace torrent::bencode {

using ostrim::Error;

// Malformed input at a byte offset: "bencode: syntax error (offset: %d): %s".
class SyntaxError final : public ostrim::ErrorImpl {
 public:
  SyntaxError(std::int64_t offset, Error what) : Offset(offset), What(std::move(what)) {}
  std::string message() const override;
  std::vector<Error> unwrap() const override { return {What}; }

  std::int64_t Offset;
  Error What;
};

// A value of one bencode type met a target that cannot hold it.
class UnmarshalTypeError final : public ostrim::ErrorImpl {
 public:
  UnmarshalTypeError(std::string bencodeTypeName, std::string targetType)
      : BencodeTypeName(std::move(bencodeTypeName)), UnmarshalTargetType(std::move(targetType)) {}
  std::string message() const override;

  std::string BencodeTypeName;  // "int", "string" or "list"
  std::string UnmarshalTargetType;
};

// Decode was given no usable target.
class UnmarshalInvalidArgError final : public ostrim::ErrorImpl {
 public:
  enum class Form { Absent, Null, NonPointer };
  UnmarshalInvalidArgError(Form form, std::string type) : form(form), Type(std::move(type)) {}
  std::string message() const override;

  Form form;
  std::string Type;  // empty when absent
};

// A self-decoding type refused its bytes.
class UnmarshalerError final : public ostrim::ErrorImpl {
 public:
  UnmarshalerError(std::string type, Error err) : Type(std::move(type)), Err(std::move(err)) {}
  std::string message() const override;
  std::vector<Error> unwrap() const override { return {Err}; }

  std::string Type;
  Error Err;
};

// Unmarshal found bytes after the value: "%d unused trailing bytes".
class ErrUnusedTrailingBytes final : public ostrim::ErrorImpl {
 public:
  explicit ErrUnusedTrailingBytes(std::int64_t n) : NumUnusedBytes(n) {}
  std::string message() const override;

  std::int64_t NumUnusedBytes;
};

// A value whose type bencode cannot express: "bencode: unsupported type: " + type.
class MarshalTypeError final : public ostrim::ErrorImpl {
 public:
  explicit MarshalTypeError(std::string type) : Type(std::move(type)) {}
  std::string message() const override;

  std::string Type;
};

// A self-encoding type failed.
class MarshalerError final : public ostrim::ErrorImpl {
 public:
  MarshalerError(std::string type, Error err) : Type(std::move(type)), Err(std::move(err)) {}
  std::string message() const override;
  std::vector<Error> unwrap() const override { return {Err}; }

  std::string Type;
  Error Err;
};

}  // namespace torrent::bencode
