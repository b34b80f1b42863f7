#pragma once
// The record formats: the terminal format for people (plain and coloured), logfmt pairs (used by
// the terminal formats for the context) and one JSON object per line for machines.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "log/handler.h"
#include "log/value.h"

namespace ostrim::log {

inline constexpr std::size_t kMsgColumnWidth = 40;

// "[INFO] [03-07|14:05:09.042] message" then, when pairs follow, padding to 40 bytes and logfmt.
FormatPtr TerminalFormatNoColor();
// As above with the level (and the keys) in ANSI colour; trace records stay plain.
FormatPtr TerminalFormat();

// Appends the pairs as key=value separated by spaces, then a newline. With color > 0 each key is
// wrapped in that colour.
void logfmt(std::string& buf, std::span<const Value> ctx, int color);

// One JSON field of a record: the fields reach the encoder sorted by key, each key once. The
// pointers are valid for the encoder call only.
struct JsonField {
  std::string_view key;
  const Value* value;
};
// Encodes the fields as one object into out; an error means out is to be discarded.
using JsonEncoder = std::function<ostrim::Error(std::span<const JsonField>, std::string& out)>;

// The standard encoder: a compact object in the given order, Go's escaping and number forms
// (times as RFC 3339 texts, byte strings as base64, records that show their members as objects of
// them). Fails on a NaN or infinite float and on an unevaluated lazy value.
ostrim::Error JsonMarshal(std::span<const JsonField> fields, std::string& out);

FormatPtr JsonFormatEx(JsonEncoder encode, bool lineSeparated);
// JsonFormatEx with JsonMarshal and a newline after each record.
FormatPtr JsonFormat();

// The value conversions of the formats.
Value formatShared(const Value& v);
std::string formatLogfmtValue(const Value& v);
void appendLogfmtValue(std::string& out, const Value& v);
Value formatJSONValue(const Value& v);
// Quotes and escapes s when logfmt needs it; returns s unchanged otherwise.
std::string escapeString(std::string_view s);
void appendEscaped(std::string& out, std::string_view s);

// The ANSI colour of a level in the coloured terminal format (0: none).
int lvlColor(Lvl l);

}  // namespace ostrim::log
