#pragma once
// The codec's error values. Stream errors are singletons compared by identity; errors about a
// value name the type being filled and the path down to it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ostrim::rlp {

const Error& ErrEndOfList();            // "rlp: end of list"
const Error& ErrNotStringOrByte();      // "rlp: expected String or Byte"
const Error& ErrNotList();              // "rlp: expected List"
const Error& ErrNonCanonicalInteger();  // "rlp: non-canonical integer format"
const Error& ErrNonCanonicalSize();     // "rlp: non-canonical size information"
const Error& ErrElementExceedsList();    // "rlp: element is larger than containing list"
const Error& ErrValueExceedsInput();    // "rlp: value size exceeds available input length"
const Error& ErrTrailingInput();        // "rlp: input contains more than one value"
const Error& ErrListEndOutsideList();   // "rlp: call of ListEnd outside of any list"
const Error& ErrListEndBeforeEnd();     // "rlp: call of ListEnd not positioned at EOL"
const Error& ErrIntegerOverflow();      // "rlp: uint overflow"
// Kept for callers that test for them; a C++ target is a pointer or reference by its type, so
// the codec itself only reports the null-pointer one.
const Error& ErrDecodeNotPointer();     // "rlp: interface given to Decode must be a pointer"
const Error& ErrDecodeNullPointer();    // "rlp: pointer given to Decode must not be nil"
// Lists nested deeper than the stream allows; hostile input must not exhaust the native stack.
const Error& ErrTooDeep();              // "rlp: list nesting exceeds depth limit"

// The namespace's family of errors that parsers wrap: "rlp", "rlp parse", "rlp decode".
const Error& ErrRlpBase();
const Error& ErrRlpParse();
const Error& ErrRlpDecode();

// A failure to fill a value: "rlp: %s for %v%s" with the message, the type being filled and,
// when known, ", decoding into " and the path from the top-level value down to it.
class DecodeError : public ErrorImpl {
 public:
  DecodeError(std::string msg, std::string typ) : msg(std::move(msg)), typ(std::move(typ)) {}
  std::string message() const override;

  std::string msg;
  std::string typ;
  // Path parts, innermost first. The error gathers them while it travels up through the
  // decoders that made the path, before anyone else holds it, hence mutable.
  mutable std::vector<std::string> ctx;
};

// A malformed tag: "rlp: invalid struct tag %q for %v.%s (%s)".
class StructTagError : public ErrorImpl {
 public:
  StructTagError(std::string typ, std::string field, std::string tag, std::string err)
      : typ(std::move(typ)), field(std::move(field)), tag(std::move(tag)), err(std::move(err)) {}
  std::string message() const override;

  std::string typ;
  std::string field;
  std::string tag;
  std::string err;
};

// A field whose type cannot be coded: "%v (struct field %v.%s)".
class StructFieldError : public ErrorImpl {
 public:
  StructFieldError(std::string typ, std::ptrdiff_t field, std::string fieldName, Error err)
      : typ(std::move(typ)), field(field), fieldName(std::move(fieldName)), err(std::move(err)) {}
  std::string message() const override;
  std::vector<Error> unwrap() const override { return {err}; }

  std::string typ;
  std::ptrdiff_t field;
  std::string fieldName;
  Error err;
};

// Lazily computed type name, so that the success path never builds one.
using TypeNameFn = std::string (*)();

Error newDecodeError(std::string msg, TypeNameFn typ);
// Rewords the six stream errors that concern the value being filled; others pass unchanged.
Error wrapStreamError(const Error& err, TypeNameFn typ);
// Appends a path part to a DecodeError; other errors are left alone.
void addErrorContext(const Error& err, std::string part);
// "rlp: type %v is not RLP-serializable".
Error notSerializableError(const std::string& typeName);

}  // namespace ostrim::rlp
