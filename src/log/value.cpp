/*
 * Evaluates lazy context values and renders a Value under a format verb. goFormat picks the
 * rendering by kind: scalars go to the formatter state, while maps and arrays pass each element
 * through formatNested, which calls goFormat again, so nesting of any depth is handled by
 * recursion.
 */
#include "log/value.h"

#include <algorithm>

namespace ostrim::log {
namespace {

// The inner state shares the output and the spec, so a flag such as the plus in "%+v" also reaches
// the elements.
void formatNested(FmtState& s, const Value& v) {
  FmtState inner(s.out, s.spec, s.arg());
  inner.wrapped = s.wrapped;
  goFormat(inner, v);
}

}  // namespace

Result<Value> Lazy::evaluate() const {
  switch (shape_) {
    case Shape::Func:
      // The function runs on each call; no result is cached here. Only this shape has fn_ set, so
      // the others must return an error instead of calling it.
      return fn_();
    case Shape::None:
      return std::unexpected(Errorf("INVALID_LAZY, not func: %+v", nullptr));
    case Shape::TakesArgs:
      return std::unexpected(Errorf("INVALID_LAZY, func takes args: %+v", id_.get()));
    case Shape::NoResult:
      return std::unexpected(Errorf("INVALID_LAZY, no func return val: %+v", id_.get()));
  }
  return std::unexpected(NewError("INVALID_LAZY"));
}

void goFormat(FmtState& outer, const Value& v) {
  FmtState s(outer.out, outer.spec, outer.arg());
  s.wrapped = outer.wrapped;
  switch (v.kind()) {
    case Value::Kind::Null:
      goFormat(s, nullptr);
      return;
    case Value::Kind::String:
      s.formatString(v.str());
      return;
    case Value::Kind::Int:
      s.formatInt(v.i64());
      return;
    case Value::Kind::Uint:
      s.formatUint(v.u64());
      return;
    case Value::Kind::Float32:
      s.formatFloat(v.f32(), 32);
      return;
    case Value::Kind::Float64:
      s.formatFloat(v.f64(), 64);
      return;
    case Value::Kind::Bool:
      s.formatBool(v.boolean());
      return;
    case Value::Kind::Time: {
      std::string text;
      // A time becomes text first and is then formatted as a string under the caller's verb.
      appendTimeString(text, v.time());
      s.formatString(text);
      return;
    }
    case Value::Kind::Error:
      goFormat(s, v.error());
      return;
    case Value::Kind::Lvl:
      goFormat(s, v.lvl());
      return;
    case Value::Kind::Bytes:
      s.formatBytes(v.bytes().data);
      return;
    case Value::Kind::Lazy:
      // A record with one function member, shown as Go shows a struct.
      s.write(s.spec.plusV ? "{Fn:" : "{");
      s.write(Sprintf("%v", static_cast<const void*>(&v.lazy())));
      s.write("}");
      return;
    case Value::Kind::Ctx: {
      // The map is unordered, so its entries are sorted by key to make the output repeatable: b=2
      // and a=1 print as "map[a:1 b:2]". Sorting pointers avoids copying the values, and they stay
      // valid because the map is not changed meanwhile.
      std::vector<const std::pair<const std::string, Value>*> entries;
      entries.reserve(v.ctx().size());
      for (const auto& e : v.ctx()) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      s.write("map[");
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) s.write(" ");
        formatNested(s, Value(entries[i]->first));
        s.write(":");
        formatNested(s, entries[i]->second);
      }
      s.write("]");
      return;
    }
    case Value::Kind::Array:
      s.write("[");
      for (std::size_t i = 0; i < v.array().size(); ++i) {
        if (i) s.write(" ");
        formatNested(s, v.array()[i]);
      }
      s.write("]");
      return;
    case Value::Kind::Other:
      v.other().format(s);
      return;
  }
}

}  // namespace ostrim::log
