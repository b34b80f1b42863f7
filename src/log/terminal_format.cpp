/*
 * Renders a record as one terminal line and holds the logfmt writers that finish it. The format
 * objects pass each record to appendTerminal, which writes level, time, message and padding, then
 * hands the context to logfmt, which writes each pair through appendLogfmtValue. Everything is
 * appended to the caller's string, and a colour of 0 means plain text throughout.
 */
#include <cmath>
#include <cstdio>

#include "log/formats.h"

namespace ostrim::log {
namespace {

void appendColored(std::string& out, int color, std::string_view text) {
  out.append("\x1b[");
  out.append(std::to_string(color));
  out.push_back('m');
  out.append(text);
  out.append("\x1b[0m");
}

// With colour the line starts as level, reset code, "[time] "; without it as "[LEVEL] [time] ". A
// coloured format still takes the plain branch when lvlColor gives 0, and its keys are then plain
// too.
void appendTerminal(const Record& r, std::string& out, bool colored) {
  const int color = colored ? lvlColor(r.lvl) : 0;
  if (color > 0) {
    out.append("\x1b[");
    out.append(std::to_string(color));
    out.push_back('m');
    appendLvlCapitals(out, r.lvl);
    out.append("\x1b[0m[");
  } else {
    out.push_back('[');
    appendLvlCapitals(out, r.lvl);
    out.append("] [");
  }
  appendTerminalTime(out, r.time);
  out.append("] ");
  out.append(r.msg);
  out.push_back(' ');
  // Padding lines up the first key of successive records, so a record without context gets none.
  // The size test also keeps the unsigned subtraction from wrapping for long messages. Width is
  // counted in bytes, not in displayed characters.
  if (!r.ctx.empty() && r.msg.size() < kMsgColumnWidth) {
    out.append(kMsgColumnWidth - r.msg.size(), ' ');
  }
  logfmt(out, r.ctx, color);
}

class TerminalFormatImpl final : public Format {
 public:
  explicit TerminalFormatImpl(bool colored) : colored_(colored) {}
  void append(const Record& r, std::string& out) const override {
    appendTerminal(r, out, colored_);
  }

 private:
  bool colored_;
};

void appendFixed3(std::string& out, double f) {
  if (std::isnan(f)) {
    out.append("NaN");
  } else if (std::isinf(f)) {
    out.append(f > 0 ? "+Inf" : "-Inf");
  } else {
    // Exact decimal rounding (ties to even), as Go's strconv rounds.
    char small[64];
    // The value 0.0625 lies exactly halfway and gives "0.062".
    const int n = std::snprintf(small, sizeof small, "%.3f", f);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
      out.append(small, static_cast<std::size_t>(n));
    } else {
      // snprintf reported the full length without the terminating NUL, so the string is one byte
      // longer and drops that byte afterwards. For example, 1e100 needs 105 characters: 101 digits
      // and ".000".
      std::string big(static_cast<std::size_t>(n) + 1, '\0');
      std::snprintf(big.data(), big.size(), "%.3f", f);
      big.pop_back();
      out.append(big);
    }
  }
}

}  // namespace

int lvlColor(Lvl l) {
  switch (l) {
    case Lvl::Crit: return 35;
    case Lvl::Error: return 31;
    case Lvl::Warn: return 33;
    case Lvl::Info: return 32;
    case Lvl::Debug: return 36;
    // Levels without a colour yield 0, which the callers here test with color > 0.
    default: return 0;
  }
}

FormatPtr TerminalFormatNoColor() { return std::make_shared<TerminalFormatImpl>(false); }
FormatPtr TerminalFormat() { return std::make_shared<TerminalFormatImpl>(true); }

// Keys sit at even indexes and their values right after them. The context {"a", 1, "b"} gives "a=1
// b=": a last key without a value keeps its equals sign. The newline is written even for an empty
// context, because it ends the whole record line.
void logfmt(std::string& buf, std::span<const Value> ctx, int color) {
  for (std::size_t i = 0; i < ctx.size(); i += 2) {
    if (i > 0) buf.push_back(' ');
    const bool textKey = ctx[i].isString();
    const std::string_view key = textKey ? std::string_view(ctx[i].str()) : kErrorKey;
    if (color > 0) {
      appendColored(buf, color, key);
    } else {
      buf.append(key);
    }
    buf.push_back('=');
    // A broken key hides its value: the pair prints as the error key with an empty value.
    if (textKey && i + 1 < ctx.size()) appendLogfmtValue(buf, ctx[i + 1]);
  }
  buf.push_back('\n');
}

// Reduces times, errors, levels and values with their own text to plain strings; the other kinds
// come back unchanged, so numbers and booleans keep their type.
Value formatShared(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Time: {
      std::string s;
      appendValueTime(s, v.time());
      return Value(std::move(s));
    }
    case Value::Kind::Error:
      return Value(v.error().message());
    case Value::Kind::Lvl:
      return Value(String(v.lvl()));
    case Value::Kind::Other:
      if (v.other().hasText()) return Value(v.other().text());
      return v;
    default:
      return v;
  }
}

void appendLogfmtValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append("nil");
      return;
    case Value::Kind::Time:
      // Written without escaping: the form holds only digits, "T", signs and colons.
      appendValueTime(out, v.time());
      return;
    case Value::Kind::Bool:
      out.append(v.boolean() ? "true" : "false");
      return;
    case Value::Kind::Float32:
      appendFixed3(out, static_cast<double>(v.f32()));
      return;
    case Value::Kind::Float64:
      appendFixed3(out, v.f64());
      return;
    case Value::Kind::Int:
      out.append(std::to_string(v.i64()));
      return;
    case Value::Kind::Uint:
      out.append(std::to_string(v.u64()));
      return;
    case Value::Kind::String:
      appendEscaped(out, v.str());
      return;
    case Value::Kind::Error:
      appendEscaped(out, v.error().message());
      return;
    case Value::Kind::Lvl: {
      std::string name;
      appendLvlName(name, v.lvl());
      appendEscaped(out, name);
      return;
    }
    case Value::Kind::Other:
      if (v.other().hasText()) {
        appendEscaped(out, v.other().text());
        return;
      }
      break;
    default:
      break;
  }
  // Reached by the kinds without a case of their own, such as byte strings, maps and arrays, and
  // by other values that have no text form.
  appendEscaped(out, Sprintf("%+v", v));
}

std::string formatLogfmtValue(const Value& v) {
  std::string out;
  appendLogfmtValue(out, v);
  return out;
}

}  // namespace ostrim::log
