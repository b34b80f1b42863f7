/*
 * Parses one field's comma-separated tag text into Tags, checking each part against the field's
 * shape and the parts before it. The first part that is unknown or does not fit ends the parse
 * with an error. Parts are trimmed and empty ones skipped, so "nil,, optional" equals
 * "nil,optional".
 */
#include "rlp/tags.h"

#include "base/format.h"
#include "rlp/errors.h"

namespace ostrim::rlp {

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto b = s.find_first_not_of(kSpace);
  // Text of spaces alone becomes an empty part, which the parser skips.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

Result<Tags> parseStructTag(std::string_view recordName, std::string_view fieldName,
                            std::string_view text, bool lastPublic, const FieldShape& shape) {
  Tags ts;
  auto tagError = [&](std::string_view part, std::string_view reason) {
    return std::unexpected(MakeError<StructTagError>(std::string(recordName),
                                                     std::string(fieldName), std::string(part),
                                                     std::string(reason)));
  };
  while (true) {
    const auto comma = text.find(',');
    const std::string_view part = trimSpace(text.substr(0, comma));
    if (part.empty()) {
    } else if (part == "-") {
      ts.ignored = true;
    } else if (part == "nil" || part == "nilString" || part == "nilList") {
      ts.nilOK = true;
      if (!shape.isPointer) return tagError(part, "field is not a pointer");
      // Plain "nil" takes the empty item that suits the pointer's target, while the two longer
      // forms fix it themselves.
      if (part == "nil") ts.nilKind = shape.targetNilKind;
      else if (part == "nilString") ts.nilKind = Kind::String;
      else ts.nilKind = Kind::List;
    } else if (part == "optional") {
      ts.optional = true;
      // The conflict is tested in both branches because either part may come first:
      // "tail,optional" fails here, "optional,tail" in the branch below.
      if (ts.tail) return tagError(part, "also has \"tail\" tag");
    } else if (part == "tail") {
      ts.tail = true;
      if (!lastPublic) return tagError(part, "must be on last field");
      if (ts.optional) return tagError(part, "also has \"optional\" tag");
      if (!shape.isSlice) return tagError(part, "field type is not slice");
    } else {
      return std::unexpected(
          Errorf("rlp: unknown struct tag %q on %v.%s", part, recordName, fieldName));
    }
    // Checked after the part is handled, since the last part has no comma behind it.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ts;
}

}  // namespace ostrim::rlp
