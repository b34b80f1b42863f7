#pragma once
// The rlp tags of record fields.
//
// A record takes part in the codec when its fields are described with Boost.Describe
// (BOOST_DESCRIBE_STRUCT, or the public part of BOOST_DESCRIBE_CLASS); only described public
// members are coded, in their described order. Tags are given by a table, either a member
//   static constexpr auto rlpTags() { return std::array{ostrim::rlp::FieldTag{"Tail", "tail"}}; }
// or a free function `rlpTags(std::type_identity<T>)` found by ADL, returning an array of
// FieldTag. The tag text is what a Go struct would hold under the key "rlp": comma-separated
// parts among "-", "nil", "nilList", "nilString", "optional" and "tail".

#include <cstddef>
#include <string_view>

#include <boost/describe/class.hpp>

#include "base/error.h"
#include "rlp/kind.h"

namespace ostrim::rlp {

struct FieldTag {
  std::string_view field;
  std::string_view tag;
};

// A parsed tag; all-zero means the field has none.
struct Tags {
  Kind nilKind = Kind::Byte;  // the empty item standing for null; meaningful with nilOK
  bool nilOK = false;
  bool optional = false;
  bool tail = false;
  bool ignored = false;

  friend bool operator==(const Tags&, const Tags&) = default;
};

// What tag parsing needs to know about a field's type.
struct FieldShape {
  bool isPointer = false;
  bool isSlice = false;
  Kind targetNilKind = Kind::List;  // defaultNilKind of a pointer's target
};

// Parses the tag text of one field. lastPublic tells whether it is the record's last coded
// (public) member. Errors are StructTagError, or "rlp: unknown struct tag %q on %v.%s".
Result<Tags> parseStructTag(std::string_view recordName, std::string_view fieldName,
                            std::string_view text, bool lastPublic, const FieldShape& shape);

}  // namespace ostrim::rlp
