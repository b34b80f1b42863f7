/*
 * Renders a record as one JSON object. The format gathers the record's own members and its context
 * pairs into a field list, sorts it, keeps the last field of each key and passes the list to the
 * encoder; the standard encoder then writes each value recursively. Fields hold pointers, either
 * into the record or into the scratch vector of converted values, so both must stay in place until
 * the encoder returns. Scratch storage belongs to a thread, which spares the format a lock.
 */
#include <algorithm>
#include <vector>

#include "log/formats.h"

namespace ostrim::log {
namespace {

void appendBase64(std::string& out, const std::vector<std::uint8_t>& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    // Shift binds tighter than the mask, so each expression picks one group of six bits, highest
    // first: three bytes become four characters.
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return;
  // One or two bytes are left, padded with zero bits and then with '='. For example, 4D 61 gives v
  // = 0x4D6100, the groups 19, 22 and 4, and the text "TWE="; 4D alone gives "TQ==".
  std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
  if (rest == 2) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
  out.push_back(kAlphabet[v >> 18 & 63]);
  out.push_back(kAlphabet[v >> 12 & 63]);
  out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
  out.push_back('=');
}

// Scratch space of one thread, reused across records; a nested use (a value's text form that
// itself logs through a JSON format) gets fresh storage instead.
struct Scratch {
  std::vector<JsonField> fields;
  std::vector<Value> converted;
  std::string encoded;
  bool busy = false;
};

class JsonFormatImpl final : public Format {
  static constexpr std::size_t kKeepCapacity = 64 * 1024;
  static constexpr std::size_t kKeepFields = 1024;

 public:
  JsonFormatImpl(JsonEncoder encode, bool lineSeparated)
      : encode_(std::move(encode)), lineSeparated_(lineSeparated) {}

  void append(const Record& r, std::string& out) const override {
    thread_local Scratch shared;
    Scratch own;
    // While an outer call on this thread is still rendering, its fields and pointers live in the
    // shared scratch; a nested call that used it too would clear them.
    Scratch& s = shared.busy ? own : shared;
    s.busy = true;
    render(r, out, s);
    s.fields.clear();
    s.converted.clear();
    s.encoded.clear();
    // An unusually large record does not keep its memory for the thread's lifetime.
    if (s.encoded.capacity() > kKeepCapacity) std::string().swap(s.encoded);
    // Both vectors are reserved to the same count in render, so the capacity of one decides for
    // both.
    if (s.fields.capacity() > kKeepFields) {
      std::vector<JsonField>().swap(s.fields);
      std::vector<Value>().swap(s.converted);
    }
    s.busy = false;
  }

 private:
  void render(const Record& r, std::string& out, Scratch& s) const {
    // Rounds up so that a last key without a value counts as a pair: 5 entries make 3 pairs, and
    // room for 3 + 2 * 3 = 9 fields.
    const std::size_t pairs = (r.ctx.size() + 1) / 2;
    // Pointers into `converted` must stay valid: reserve the most it can hold.
    s.converted.reserve(3 + 2 * pairs);
    s.fields.reserve(3 + 2 * pairs);
    // Stores the value first and then points at its final place. This holds only while the number
    // of calls stays within the reservation above.
    const auto add = [&](std::string_view key, Value v) {
      s.converted.push_back(std::move(v));
      s.fields.push_back(JsonField{key, &s.converted.back()});
    };
    const auto addJsonValue = [&](std::string_view key, const Value& v) {
      switch (v.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Time:
        case Value::Kind::Error:
        case Value::Kind::Lvl:
        case Value::Kind::Other:
          add(key, formatJSONValue(v));
          break;
        default:
          s.fields.push_back(JsonField{key, &v});  // kept as it is: no copy
      }
    };
    // The record's own members go in before the context, so a context pair that uses one of their
    // keys replaces them in the merge below.
    add(r.keyNames.time, Value(r.time));
    std::string lvlName;
    appendLvlName(lvlName, r.lvl);
    add(r.keyNames.lvl, Value(std::move(lvlName)));
    add(r.keyNames.msg, Value(r.msg));
    static const Value kNull;
    for (std::size_t i = 0; i < r.ctx.size(); i += 2) {
      const Value& v = i + 1 < r.ctx.size() ? r.ctx[i + 1] : kNull;
      if (r.ctx[i].isString()) {
        addJsonValue(r.ctx[i].str(), v);
      } else {
        // A pair adds at most these two fields, which is what the reservation counts on. If
        // several keys are not strings, only the last such message and the last value under the
        // empty key survive the merge.
        add(kErrorKey, Value(Sprintf("%+v is not a string key", r.ctx[i])));
        addJsonValue("", v);
      }
    }
    // A map from key to value: sorted by key, and a later pair replaces an earlier one.
    std::stable_sort(s.fields.begin(), s.fields.end(),
                     [](const JsonField& a, const JsonField& b) { return a.key < b.key; });
    // Compacts in place, with the write position never ahead of the read position. Sorted fields
    // a=1, a=2, b=3 become a=2, b=3 and the leftover slot is erased. The last of a run is the
    // latest pair only because the sort is stable.
    auto last = s.fields.begin();
    for (auto it = s.fields.begin(); it != s.fields.end();) {
      auto next = it + 1;
      while (next != s.fields.end() && next->key == it->key) ++next;
      *last++ = *(next - 1);
      it = next;
    }
    s.fields.erase(last, s.fields.end());

    // Encodes into the scratch text instead of out, so a failure halfway leaves no partial object
    // in the caller's buffer.
    ostrim::Error err = encode_(s.fields, s.encoded);
    if (err) {
      // A named local, because the field keeps only a pointer to it during the encoder call.
      const Value message(err.message());
      const JsonField errorField{kErrorKey, &message};
      s.encoded.clear();
      (void)JsonMarshal(std::span<const JsonField>(&errorField, 1), s.encoded);
      out.append(s.encoded);
      return;
    }
    out.append(s.encoded);
    if (lineSeparated_) out.push_back('\n');
  }

  JsonEncoder encode_;
  bool lineSeparated_;
};

}  // namespace

// Turns a null into the text "<nil>" for a value directly in the record. Nulls inside maps and
// lists do not pass through here, and the standard encoder writes them as a JSON null.
Value formatJSONValue(const Value& v) {
  Value shared = formatShared(v);
  if (shared.isNull()) return Value("<nil>");
  return shared;
}

// Recurses into maps and lists and stops at the first error. An early return leaves the open
// objects and arrays unclosed, which is why the output must be discarded on failure.
Error appendJsonValue(JsonWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      w.null();
      break;
    case Value::Kind::String:
      w.string(v.str());
      break;
    case Value::Kind::Int:
      w.integer(v.i64());
      break;
    case Value::Kind::Uint:
      w.unsignedInteger(v.u64());
      break;
    case Value::Kind::Float32:
      w.number(static_cast<double>(v.f32()), 32);
      break;
    case Value::Kind::Float64:
      w.number(v.f64(), 64);
      break;
    case Value::Kind::Bool:
      w.boolean(v.boolean());
      break;
    case Value::Kind::Time: {
      // Digits, dashes, colons and a sign only: nothing to escape, so it goes in as written.
      thread_local std::string text;
      text.assign(1, '"');
      appendRfc3339Nano(text, v.time());
      text.push_back('"');
      w.raw(text);
      break;
    }
    case Value::Kind::Error:
      // An error inside a list or map has no public members of its own.
      w.beginObject();
      w.endObject();
      break;
    case Value::Kind::Lvl:
      w.integer(static_cast<std::int64_t>(v.lvl()));
      break;
    case Value::Kind::Bytes: {
      std::string text;
      appendBase64(text, v.bytes().data);
      w.string(text);
      break;
    }
    case Value::Kind::Lazy:
      // A function the lazy handler did not evaluate has no JSON form.
      w.null();
      return NewError("json: unsupported type: log.Lazy");
    case Value::Kind::Ctx: {
      // Sorts pointers to the entries, which gives nested maps the same key order as the record
      // itself without copying their values.
      std::vector<const std::pair<const std::string, Value>*> entries;
      entries.reserve(v.ctx().size());
      for (const auto& e : v.ctx()) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      w.beginObject();
      for (const auto* e : entries) {
        w.key(e->first);
        if (Error err = appendJsonValue(w, e->second)) return err;
      }
      w.endObject();
      break;
    }
    case Value::Kind::Array:
      w.beginArray();
      for (const Value& e : v.array()) {
        if (Error err = appendJsonValue(w, e)) return err;
      }
      w.endArray();
      break;
    case Value::Kind::Other: {
      const AnyValue& o = v.other();
      // The order matters: a value that has a text form is written as that text even if it could
      // also show its members.
      if (o.hasText()) {
        w.string(o.text());
      } else if (o.isRecord()) {
        if (Error err = o.appendJsonObject(w)) return err;
      } else {
        // A type that shows no members to look into: its Go-style text keeps what it holds.
        w.string(Sprintf("%+v", v));
      }
      break;
    }
  }
  return w.error();
}

// Trusts its input: the fields are written in the given order without a check for repeated keys,
// and each value pointer must be non-null.
ostrim::Error JsonMarshal(std::span<const JsonField> fields, std::string& out) {
  JsonWriter w(out);
  w.beginObject();
  for (const JsonField& f : fields) {
    w.key(f.key);
    if (Error err = appendJsonValue(w, *f.value)) return err;
  }
  w.endObject();
  return w.error();
}

FormatPtr JsonFormatEx(JsonEncoder encode, bool lineSeparated) {
  return std::make_shared<JsonFormatImpl>(std::move(encode), lineSeparated);
}

FormatPtr JsonFormat() { return JsonFormatEx(JsonMarshal, true); }

}  // namespace ostrim::log
