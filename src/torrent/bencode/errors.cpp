/*
 * Builds the message texts of the bencode errors; those that carry a cause, SyntaxError and the
 * two for self-coding types, end with the text of that cause.
 */
#include "torrent/bencode/errors.h"

#include "base/format.h"

namespace torrent::bencode {

std::string SyntaxError::message() const {
  return ostrim::Sprintf("bencode: syntax error (offset: %d): %s", Offset, What);
}

std::string UnmarshalTypeError::message() const {
  return ostrim::Sprintf("can't unmarshal a bencode %v into a %v", BencodeTypeName,
                         UnmarshalTargetType);
}

std::string UnmarshalInvalidArgError::message() const {
  // With Type "*T" the Null form reads "bencode: Unmarshal(nil *T)"; the decoder puts the star
  // into Type itself. NonPointer leaves the switch for the last return, so each path yields a
  // string.
  switch (form) {
    case Form::Absent:
      return "bencode: Unmarshal(nil)";
    case Form::Null:
      return "bencode: Unmarshal(nil " + Type + ")";
    case Form::NonPointer:
      break;
  }
  return "bencode: Unmarshal(non-pointer " + Type + ")";
}

std::string UnmarshalerError::message() const {
  return "bencode: error calling UnmarshalBencode for type " + Type + ": " + Err.message();
}

std::string ErrUnusedTrailingBytes::message() const {
  return ostrim::Sprintf("%d unused trailing bytes", NumUnusedBytes);
}

std::string MarshalTypeError::message() const { return "bencode: unsupported type: " + Type; }

std::string MarshalerError::message() const {
  return "bencode: error calling MarshalBencode for type " + Type + ": " + Err.message();
}

}  // namespace torrent::bencode
