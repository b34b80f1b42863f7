/*
 * Walks a message by reflection and writes it through a JsonWriter, needing no code per message
 * type. RecordJsonTo goes over the fields in declaration order, asks omitted() whether to skip
 * each one, and passes the rest to writeSingle or, per element, to writeElement. Both call
 * RecordJsonTo again for message fields, so nesting in the output follows nesting in the message.
 * The first error ends the walk and is passed up through every level.
 */
#include "proto/record_json.h"

#include <cstdint>
#include <string_view>

namespace ostrim::proto {

namespace gp = google::protobuf;

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  // One or two bytes are left over, padded with zero bits and filled up with '='. The single byte
  // "M" (77) gives the indexes 19 and 16, hence "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Reflection hands out references to the message's own string where it can; scratch backs the
// rest.
const std::string& stringOf(const gp::Message& m, const gp::Reflection& r,
                            const gp::FieldDescriptor& f, std::string& scratch) {
  return r.GetStringReference(m, &f, &scratch);
}

// Applies to singular fields only, since the single-value getters used here may not be called on
// repeated ones.
bool isZero(const gp::Message& m, const gp::Reflection& r, const gp::FieldDescriptor& f) {
  using F = gp::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32: return r.GetInt32(m, &f) == 0;
    case F::CPPTYPE_INT64: return r.GetInt64(m, &f) == 0;
    case F::CPPTYPE_UINT32: return r.GetUInt32(m, &f) == 0;
    case F::CPPTYPE_UINT64: return r.GetUInt64(m, &f) == 0;
    // Negative zero equals 0 and is left out as well, while NaN does not and goes on to the
    // writer.
    case F::CPPTYPE_FLOAT: return r.GetFloat(m, &f) == 0;
    case F::CPPTYPE_DOUBLE: return r.GetDouble(m, &f) == 0;
    case F::CPPTYPE_BOOL: return !r.GetBool(m, &f);
    // Read as a number, so a value that the schema does not name is kept.
    case F::CPPTYPE_ENUM: return r.GetEnumValue(m, &f) == 0;
    case F::CPPTYPE_STRING: {
      std::string scratch;
      return stringOf(m, r, f, scratch).empty();
    }
    // A singular message field has presence, so omitted() settles it before coming here.
    case F::CPPTYPE_MESSAGE: return !r.HasField(m, &f);
  }
  return false;
}

// Whether the field is left out of the record's JSON.
bool omitted(const gp::Message& m, const gp::Reflection& r, const gp::FieldDescriptor& f) {
  // The order of these tests matters. Repeated fields come first because HasField may not be asked
  // of them. Byte strings come before the presence test, so an optional one that is set but empty
  // is still left out. A set optional integer of 0 passes the presence test and is written.
  if (f.is_repeated()) return r.FieldSize(m, &f) == 0;
  if (f.type() == gp::FieldDescriptor::TYPE_BYTES) {
    std::string scratch;
    return stringOf(m, r, f, scratch).empty();
  }
  if (f.has_presence()) return !r.HasField(m, &f);
  return isZero(m, r, f);
}

Error writeSingle(JsonWriter& w, const gp::Message& m, const gp::Reflection& r,
                  const gp::FieldDescriptor& f) {
  using F = gp::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32: w.integer(r.GetInt32(m, &f)); break;
    case F::CPPTYPE_INT64: w.integer(r.GetInt64(m, &f)); break;
    case F::CPPTYPE_UINT32: w.unsignedInteger(r.GetUInt32(m, &f)); break;
    case F::CPPTYPE_UINT64: w.unsignedInteger(r.GetUInt64(m, &f)); break;
    // The width keeps the text at float precision: 0.1f reads 0.1, not the longer digits of its
    // double value.
    case F::CPPTYPE_FLOAT: w.number(r.GetFloat(m, &f), 32); break;
    case F::CPPTYPE_DOUBLE: w.number(r.GetDouble(m, &f), 64); break;
    case F::CPPTYPE_BOOL: w.boolean(r.GetBool(m, &f)); break;
    case F::CPPTYPE_ENUM: w.integer(r.GetEnumValue(m, &f)); break;
    case F::CPPTYPE_STRING: {
      // Declared outside the call because s may refer to it and must stay valid until the string
      // is written.
      std::string scratch;
      const std::string& s = stringOf(m, r, f, scratch);
      if (f.type() == F::TYPE_BYTES) w.string(base64(s));
      else w.string(s);
      break;
    }
    // Returns the nested call's own result; a present message with no set fields comes out as {}.
    case F::CPPTYPE_MESSAGE: return RecordJsonTo(w, r.GetMessage(m, &f));
  }
  return w.error();
}

// The counterpart of writeSingle for element i. Zero elements are written, not skipped, so that
// the others keep their positions: {0, 5} gives [0,5].
Error writeElement(JsonWriter& w, const gp::Message& m, const gp::Reflection& r,
                   const gp::FieldDescriptor& f, int i) {
  using F = gp::FieldDescriptor;
  switch (f.cpp_type()) {
    case F::CPPTYPE_INT32: w.integer(r.GetRepeatedInt32(m, &f, i)); break;
    case F::CPPTYPE_INT64: w.integer(r.GetRepeatedInt64(m, &f, i)); break;
    case F::CPPTYPE_UINT32: w.unsignedInteger(r.GetRepeatedUInt32(m, &f, i)); break;
    case F::CPPTYPE_UINT64: w.unsignedInteger(r.GetRepeatedUInt64(m, &f, i)); break;
    case F::CPPTYPE_FLOAT: w.number(r.GetRepeatedFloat(m, &f, i), 32); break;
    case F::CPPTYPE_DOUBLE: w.number(r.GetRepeatedDouble(m, &f, i), 64); break;
    case F::CPPTYPE_BOOL: w.boolean(r.GetRepeatedBool(m, &f, i)); break;
    case F::CPPTYPE_ENUM: w.integer(r.GetRepeatedEnumValue(m, &f, i)); break;
    case F::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& s = r.GetRepeatedStringReference(m, &f, i, &scratch);
      if (f.type() == F::TYPE_BYTES) w.string(base64(s));
      else w.string(s);
      break;
    }
    case F::CPPTYPE_MESSAGE: return RecordJsonTo(w, r.GetRepeatedMessage(m, &f, i));
  }
  return w.error();
}

}  // namespace

Error RecordJsonTo(JsonWriter& w, const gp::Message& message) {
  const gp::Descriptor& d = *message.GetDescriptor();
  const gp::Reflection& r = *message.GetReflection();
  w.beginObject();
  for (int i = 0; i < d.field_count(); ++i) {
    const gp::FieldDescriptor& f = *d.field(i);
    if (omitted(message, r, f)) continue;
    w.key(f.name());
    // A map field counts as repeated too and becomes an array of its key/value entry objects.
    if (f.is_repeated()) {
      w.beginArray();
      for (int e = 0; e < r.FieldSize(message, &f); ++e) {
        // Returning here leaves the array and object unclosed, so after an error the writer's text
        // is not usable JSON.
        if (Error err = writeElement(w, message, r, f, e)) return err;
      }
      w.endArray();
    } else if (Error err = writeSingle(w, message, r, f)) {
      return err;
    }
  }
  w.endObject();
  return w.error();
}

Result<std::string> RecordJson(const gp::Message* message) {
  std::string out;
  JsonWriter w(out);
  if (message == nullptr) {
    w.null();
    return out;
  }
  // The partial text in out is dropped, and the caller gets only the error.
  if (Error err = RecordJsonTo(w, *message)) return std::unexpected(err);
  return out;
}

}  // namespace ostrim::proto
