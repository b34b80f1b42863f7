/*
 * Names and prints values in Go's style. TypeName picks the name from the alternative held, while
 * goFormat visits the value and recurses through lists and dictionaries with the same FmtState, so
 * nested elements are formatted under the verb of the outermost call.
 */
#include "torrent/bencode/value.h"

namespace torrent::bencode {

const std::string& BigInt::zero() {
  // String() hands out a reference, so the text for a default-built BigInt needs storage that
  // outlives the call.
  static const std::string z = "0";
  return z;
}

std::string Value::TypeName() const {
  // The case numbers follow the order of alternatives in Value::Variant; reordering that list
  // shifts them.
  switch (v_.index()) {
    case 0: return "<nil>";
    case 1: return "int64";
    case 2: return "*big.Int";
    case 3: return "string";
    case 4: return "[]interface {}";
    default: return "map[string]interface {}";
  }
}

void goFormat(ostrim::FmtState& s, const BigInt& v) {
  switch (s.verb()) {
    case 'v': case 's': case 'd':
      s.pad(v.String());
      break;
    default:
      s.badVerb();
  }
}

void goFormat(ostrim::FmtState& s, const Value& v) {
  struct Visit {
    ostrim::FmtState& s;
    void operator()(std::monostate) const { s.pad("<nil>"); }
    void operator()(std::int64_t i) const { s.formatInt(i); }
    void operator()(const BigInt& b) const { goFormat(s, b); }
    void operator()(const std::string& str) const { s.formatString(str); }
    void operator()(const Value::List& l) const {
      s.write("[");
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) s.write(" ");
        goFormat(s, l[i]);
      }
      s.write("]");
    }
    void operator()(const Value::Dict& d) const {
      s.write("map[");
      bool first = true;
      // Keys come in map order, so {a: 1, b: 2} prints as map[a:1 b:2].
      for (const auto& [k, e] : d) {
        if (!first) s.write(" ");
        first = false;
        s.formatString(k);
        s.write(":");
        goFormat(s, e);
      }
      s.write("]");
    }
  };
  std::visit(Visit{s}, v.variant());
}

}  // namespace torrent::bencode
