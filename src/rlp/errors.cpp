/*
 * Creates the codec's errors and turns their parts into text. Fixed errors are objects built once
 * and handed out by reference, so callers can recognise them by comparison. Low-level stream
 * errors pass through wrapStreamError, which swaps those about the value for a DecodeError;
 * addErrorContext then extends its path at each level, and message() joins the parts when the text
 * is wanted.
 */
#include "rlp/errors.h"

#include "base/format.h"

namespace ostrim::rlp {

// A function-local static is built on the first call, and only once even if threads race, so use
// during the start-up of other source files does not depend on initialisation order.
#define OSTRIM_RLP_SENTINEL(name, text)   \
  const Error& name() {                   \
    static const Error e = NewError(text); \
    return e;                             \
  }

OSTRIM_RLP_SENTINEL(ErrEndOfList, "rlp: end of list")
OSTRIM_RLP_SENTINEL(ErrNotStringOrByte, "rlp: expected String or Byte")
OSTRIM_RLP_SENTINEL(ErrNotList, "rlp: expected List")
OSTRIM_RLP_SENTINEL(ErrNonCanonicalInteger, "rlp: non-canonical integer format")
OSTRIM_RLP_SENTINEL(ErrNonCanonicalSize, "rlp: non-canonical size information")
OSTRIM_RLP_SENTINEL(ErrElementExceedsList, "rlp: element is larger than containing list")
OSTRIM_RLP_SENTINEL(ErrValueExceedsInput, "rlp: value size exceeds available input length")
OSTRIM_RLP_SENTINEL(ErrTrailingInput, "rlp: input contains more than one value")
OSTRIM_RLP_SENTINEL(ErrListEndOutsideList, "rlp: call of ListEnd outside of any list")
OSTRIM_RLP_SENTINEL(ErrListEndBeforeEnd, "rlp: call of ListEnd not positioned at EOL")
OSTRIM_RLP_SENTINEL(ErrIntegerOverflow, "rlp: uint overflow")
OSTRIM_RLP_SENTINEL(ErrDecodeNotPointer, "rlp: interface given to Decode must be a pointer")
OSTRIM_RLP_SENTINEL(ErrDecodeNullPointer, "rlp: pointer given to Decode must not be nil")
OSTRIM_RLP_SENTINEL(ErrTooDeep, "rlp: list nesting exceeds depth limit")
OSTRIM_RLP_SENTINEL(ErrRlpBase, "rlp")

#undef OSTRIM_RLP_SENTINEL

const Error& ErrRlpParse() {
  // Calling ErrRlpBase() in the initialiser makes sure the base error exists first, whichever
  // function is called first.
  static const Error e = Errorf("%w parse", ErrRlpBase());
  return e;
}

const Error& ErrRlpDecode() {
  static const Error e = Errorf("%w decode", ErrRlpBase());
  return e;
}

std::string DecodeError::message() const {
  std::string path;
  if (!ctx.empty()) {
    path = ", decoding into ";
    // Parts are stored innermost first, so they are joined backwards: ".X", "[2]", ".B", "(T)"
    // reads as "(T).B[2].X".
    for (auto it = ctx.rbegin(); it != ctx.rend(); ++it) path += *it;
  }
  return Sprintf("rlp: %s for %v%s", msg, typ, path);
}

std::string StructTagError::message() const {
  return Sprintf("rlp: invalid struct tag %q for %v.%s (%s)", tag, typ, field, err);
}

std::string StructFieldError::message() const {
  // The field's numeric index is kept in the object but is not part of the text.
  return Sprintf("%v (struct field %v.%s)", err, typ, fieldName);
}

Error newDecodeError(std::string msg, TypeNameFn typ) {
  // The type name is built here, when a failure is certain.
  return MakeError<DecodeError>(std::move(msg), typ());
}

Error wrapStreamError(const Error& err, TypeNameFn typ) {
  // Lets callers wrap a result such as that of ListEnd directly, without testing for success
  // first.
  if (!err) return err;
  if (err == ErrNonCanonicalInteger()) {
    return newDecodeError("non-canonical integer (leading zero bytes)", typ);
  }
  if (err == ErrNonCanonicalSize()) return newDecodeError("non-canonical size information", typ);
  if (err == ErrNotList()) return newDecodeError("expected input list", typ);
  if (err == ErrNotStringOrByte()) return newDecodeError("expected input string or byte", typ);
  if (err == ErrIntegerOverflow()) return newDecodeError("input string too long", typ);
  if (err == ErrListEndBeforeEnd()) return newDecodeError("input list has too many elements", typ);
  // ErrEndOfList has to come through unchanged, because the list loops compare against it to find
  // their end. A DecodeError from a deeper level also keeps its own type and path.
  return err;
}

void addErrorContext(const Error& err, std::string part) {
  // The cast gives null for other kinds of error, which then stay as they are. The path can grow
  // through a const error because ctx is mutable.
  if (auto* de = dynamic_cast<const DecodeError*>(err.get())) de->ctx.push_back(std::move(part));
}

Error notSerializableError(const std::string& typeName) {
  // This is not a DecodeError, so addErrorContext adds no path to it.
  return Errorf("rlp: type %v is not RLP-serializable", typeName);
}

}  // namespace ostrim::rlp
