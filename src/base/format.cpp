/*
 * Formats text by the rules of Go's fmt. vsprintf parses each directive into an FmtSpec and hands
 * it, wrapped in an FmtState, to the operand's own format function, which comes back to the format
 * methods here; they pick a layout by verb and flags, mostly finish in pad(), and append to one
 * shared output string. Mismatches between directives and operands become "%!" markers in the
 * text, not failures. Methods that change spec for a nested step restore it or work on a copied
 * state, because the caller may go on using it.
 */
#include "base/format.h"

#include "base/utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace ostrim {
namespace {

constexpr int kMaxWidth = 1'000'000;  // Go refuses larger widths and precisions too
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr std::uint32_t kRuneError = utf8::RuneError;


void appendEscapedRune(std::string& out, std::uint32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<std::uint32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  auto hex = [&](std::uint32_t v, int digits) {
    // Highest nibble first: two digits use the shifts 4 and 0.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(v >> shift) & 0xF]);
  };
  if (r < ' ' || r == 0x7F) {
    out.append("\\x");
    hex(r, 2);
  } else if (r < 0x10000) {
    out.append("\\u");
    hex(r, 4);
  } else {
    out.append("\\U");
    hex(r, 8);
  }
}

std::string quoteWith(std::string_view s, char quote, bool asciiOnly) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::DecodeRune(s, i);
    // A properly encoded U+FFFD takes three bytes, so a length of one marks a byte that did not
    // decode.
    if (r == kRuneError && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      // An invalid byte keeps its value, so the text still tells which byte it was.
      out.append("\\x");
      out.push_back(kLowerHex[static_cast<unsigned char>(s[i]) >> 4]);
      out.push_back(kLowerHex[static_cast<unsigned char>(s[i]) & 0xF]);
    } else {
      appendEscapedRune(out, r, quote, asciiOnly);
    }
    i += n;
  }
  out.push_back(quote);
  return out;
}

// A finite float as decimal digits: value = 0.digits × 10^dp (digits without leading zeros,
// "0" for zero).
struct DecimalDigits {
  bool neg = false;
  std::string digits;
  int dp = 0;
};

// The fewest digits that read back to v as a float of the given size.
DecimalDigits shortestDigits(double v, int bits) {
  char buf[64];
  // The narrowing to float matters: 0.1f reads back from "0.1", while the same value taken as a
  // double needs 0.10000000149011612.
  const std::to_chars_result res =
      bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                 std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // [-]d[.ddd]e(+|-)XX
  DecimalDigits d;
  if (!sci.empty() && sci[0] == '-') {
    d.neg = true;
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  for (char c : sci.substr(0, epos)) {
    if (c != '.') d.digits.push_back(c);
  }
  int exp = 0;
  const char* e = sci.data() + epos + 1;
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  if (*e == '+') ++e;
  std::from_chars(e, sci.data() + sci.size(), exp);
  // Scientific form has one digit before the point and 0.digits has none, hence the extra one:
  // 1234.5 prints as 1.2345e+03 and becomes digits 12345 with dp 4.
  d.dp = exp + 1;
  return d;
}

// %e with prec digits after the point.
std::string layoutE(const DecimalDigits& d, int prec, char e) {
  std::string out;
  if (d.neg) out.push_back('-');
  const int nd = static_cast<int>(d.digits.size());
  out.push_back(d.digits[0]);
  if (prec > 0) {
    out.push_back('.');
    // Missing digits are filled with zeros, but surplus ones would be cut without rounding. Both
    // calls pass nd - 1, which shows exactly the digits there are.
    for (int i = 1; i <= prec; ++i) out.push_back(i < nd ? d.digits[static_cast<std::size_t>(i)] : '0');
  }
  out.push_back(e);
  int exp = d.digits == "0" ? 0 : d.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  // The exponent has at least two digits, as in 1e+06.
  if (exp < 10) out.push_back('0');
  out.append(std::to_string(exp));
  return out;
}

// %f with prec digits after the point.
std::string layoutF(const DecimalDigits& d, int prec) {
  std::string out;
  if (d.neg) out.push_back('-');
  const int nd = static_cast<int>(d.digits.size());
  // dp is the number of digits before the point. Digits 12 with dp 4 write 12 and two zeros, 1200;
  // with dp at or below zero the integer part is a lone 0.
  if (d.dp > 0) {
    const int m = std::min(nd, d.dp);
    out.append(d.digits, 0, static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(d.dp - m), '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      // Place i after the point holds digit dp + i - 1. For 0.05 (digit 5, dp -1) i = 1 gives -1,
      // which is a filler zero, and i = 2 gives 0, the 5.
      const int j = d.dp + i - 1;
      out.push_back(j >= 0 && j < nd ? d.digits[static_cast<std::size_t>(j)] : '0');
    }
  }
  return out;
}

}  // namespace

std::size_t RuneCount(std::string_view s) { return utf8::RuneCount(s); }

std::string Quote(std::string_view s) { return quoteWith(s, '"', false); }
std::string QuoteToASCII(std::string_view s) { return quoteWith(s, '"', true); }

// A raw Go string has no escapes, so a backquote, a control character other than tab, an invalid
// byte or a byte-order mark (U+FEFF) rules it out. A newline counts as a control character here.
bool CanBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::DecodeRune(s, i);
    if (r == kRuneError && n == 1) return false;
    if (n == 1 && ((r < ' ' && r != '\t') || r == '`' || r == 0x7F)) return false;
    if (r == 0xFEFF) return false;
    i += n;
  }
  return true;
}

// A negative prec asks for the shortest digits that read back, and only then does `bits` matter,
// telling float from double. Infinity comes back with an explicit sign and NaN without one, which
// FmtState::formatFloat evens out.
std::string FormatFloat(double v, char fmt, int prec, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (prec < 0) {
    const DecimalDigits d = shortestDigits(v, bits);
    const int nd = static_cast<int>(d.digits.size());
    switch (fmt) {
      case 'e':
      case 'E':
        return layoutE(d, nd - 1, fmt);
      case 'f':
      case 'F':
        return layoutF(d, std::max(nd - d.dp, 0));
      default: {
        // The shortest %g takes the exponent form below 1e-4 and from 1e6 on, however few
        // digits the number has.
        const int exp = d.digits == "0" ? 0 : d.dp - 1;
        // So 123456 (exponent 5) stays 123456, while 1234567 becomes 1.234567e+06.
        if (exp < -4 || exp >= 6) return layoutE(d, nd - 1, fmt == 'G' ? 'E' : 'e');
        return layoutF(d, std::max(nd - d.dp, 0));
      }
    }
  }
  // A fixed number of digits: C's conversions round the exact binary value half to even, as
  // strconv does, and trim %g the same way.
  char spec[8] = {'%', '.', '*', fmt == 'F' ? 'f' : fmt, 0};
  // The first call only measures, since %f of a large double runs to hundreds of characters. The
  // extra byte takes the terminator that snprintf writes and is cut off afterwards.
  const int n = std::snprintf(nullptr, 0, spec, prec, v);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec, prec, v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void FmtState::writePadding(int n) {
  if (n <= 0) return;
  out.append(static_cast<std::size_t>(n), spec.zero ? '0' : ' ');
}

// Width is a minimum counted in runes, so multi-byte text lines up and longer text is never cut. A
// negative width stands for none.
void FmtState::pad(std::string_view s) {
  if (spec.width < 0) {
    out.append(s);
    return;
  }
  const int n = spec.width - static_cast<int>(RuneCount(s));
  if (spec.minus) {
    out.append(s);
    // Right padding is always blanks.
    if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
  } else {
    writePadding(n);
    out.append(s);
  }
}

void FmtState::formatString(std::string_view s) {
  // Precision counts runes.
  const auto truncated = [&] {
    if (spec.precision < 0) return s;
    std::size_t i = 0;
    // Whole runes are stepped over, so the cut does not split a UTF-8 sequence: precision 2 keeps
    // three bytes of "héllo".
    for (int n = 0; n < spec.precision && i < s.size(); ++n) i += utf8::DecodeRune(s, i).second;
    return s.substr(0, i);
  };
  const auto quoted = [&](bool backquote, bool ascii) {
    const std::string_view t = truncated();
    if (backquote && CanBackquote(t)) {
      std::string q;
      q.reserve(t.size() + 2);
      q.push_back('`');
      q.append(t);
      q.push_back('`');
      pad(q);
    } else {
      pad(ascii ? QuoteToASCII(t) : Quote(t));
    }
  };
  switch (spec.verb) {
    case 'v':
      if (spec.sharpV) {
        quoted(false, false);
        return;
      }
      pad(truncated());
      return;
    case 's':
      pad(truncated());
      return;
    case 'q':
      // '#' prefers a backquoted literal where the text allows one; '+' escapes what lies outside
      // ASCII.
      quoted(spec.sharp, spec.plus);
      return;
    case 'x':
    case 'X': {
      const char* digits = spec.verb == 'x' ? kLowerHex : kUpperHex;
      std::size_t length = s.size();
      // For hex the precision limits input bytes, not runes or output digits.
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length) {
        length = static_cast<std::size_t>(spec.precision);
      }
      std::string h;
      h.reserve(length * 3 + 2);
      // The flags combine: "hi" gives 6869 for plain %x, "68 69" with the space flag, 0x6869 with
      // '#', and "0x68 0x69" with both.
      for (std::size_t i = 0; i < length; ++i) {
        if (spec.space && i > 0) h.push_back(' ');
        if (spec.sharp && (spec.space || i == 0)) {
          h.push_back('0');
          h.push_back(spec.verb);
        }
        const auto b = static_cast<unsigned char>(s[i]);
        h.push_back(digits[b >> 4]);
        h.push_back(digits[b & 0xF]);
      }
      pad(h);
      return;
    }
    default:
      badVerb();
  }
}

void FmtState::formatBytes(std::span<const std::uint8_t> b) {
  switch (spec.verb) {
    case 's': case 'q': case 'x': case 'X':
      formatString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return;
    case 'v': case 'd': {
      if (spec.verb == 'v' && spec.sharpV) {
        out.append("[]byte{");
        for (std::size_t i = 0; i < b.size(); ++i) {
          if (i) out.append(", ");
          out.append("0x");
          // Small bytes get a single digit: 5 gives 0x5 and 16 gives 0x10.
          if (b[i] >= 16) out.push_back(kLowerHex[b[i] >> 4]);
          out.push_back(kLowerHex[b[i] & 0xF]);
        }
        out.append("}");
        return;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out.push_back(' ');
        // Each element carries the directive's width and flags itself, so %3d of the bytes 1 and 2
        // gives "[  1   2]". The copy lets the verb change to 'd' without touching this state's
        // spec.
        FmtState inner(out, spec, arg_);
        inner.spec.verb = 'd';
        inner.formatUint(b[i]);
      }
      out.push_back(']');
      return;
    }
    default:
      badVerb();
  }
}

void FmtState::formatBool(bool v) {
  if (spec.verb == 't' || spec.verb == 'v') {
    pad(v ? "true" : "false");
  } else {
    badVerb();
  }
}

void FmtState::formatInt(std::int64_t v) {
  const bool negative = v < 0;
  // Subtracting in unsigned arithmetic is defined even for the smallest int64, whose magnitude
  // 2^63 does not fit the signed type.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  formatInteger(magnitude, negative);
}

void FmtState::formatUint(std::uint64_t v) {
  if (spec.verb == 'v' && spec.sharpV) {
    // Go syntax for an unsigned number is its hexadecimal literal.
    const FmtSpec saved = spec;
    spec.verb = 'x';
    spec.sharp = true;
    formatInteger(v, false);
    spec = saved;
    return;
  }
  formatInteger(v, false);
}

void FmtState::formatRuneQuoted(std::uint32_t r) {
  // Surrogate halves and values past U+10FFFF have no UTF-8 form, so U+FFFD stands in for them.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string q;
  q.push_back('\'');
  appendEscapedRune(q, r, '\'', spec.plus);
  q.push_back('\'');
  pad(q);
}

void FmtState::formatUnicode(std::uint64_t v) {
  std::string s = "U+";
  char hex[32];
  auto res = std::to_chars(hex, hex + sizeof hex, v, 16);
  std::string digits(hex, res.ptr);
  for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Precision can raise the number of hex digits but not lower it below four: 0x41 gives U+0041,
  // and with '#' "U+0041 'A'".
  int prec = spec.precision > 4 ? spec.precision : 4;
  if (static_cast<int>(digits.size()) < prec) s.append(static_cast<std::size_t>(prec) - digits.size(), '0');
  s.append(digits);
  if (spec.sharp && v <= 0x10FFFF && IsPrint(static_cast<std::uint32_t>(v))) {
    s.append(" '");
    utf8::AppendRune(s, static_cast<std::uint32_t>(v));
    s.push_back('\'');
  }
  FmtState plain(out, spec, arg_);
  // Zero padding is switched off, as zeros would otherwise land in front of the "U+".
  plain.spec.zero = false;
  plain.pad(s);
}

void FmtState::formatInteger(std::uint64_t u, bool negative) {
  int base = 10;
  const char* digits = kLowerHex;
  switch (spec.verb) {
    case 'v': case 'd': break;
    case 'b': base = 2; break;
    case 'o': case 'O': base = 8; break;
    case 'x': base = 16; break;
    case 'X': base = 16; digits = kUpperHex; break;
    case 'c': {
      std::string s;
      utf8::AppendRune(s, (negative || u > 0x10FFFF) ? kRuneError : static_cast<std::uint32_t>(u));
      pad(s);
      return;
    }
    case 'q':
      formatRuneQuoted((negative || u > 0x10FFFF) ? kRuneError : static_cast<std::uint32_t>(u));
      return;
    case 'U':
      // A negative number shows its two's complement, as a conversion to uint64 would.
      formatUnicode(negative ? 0 - u : u);
      return;
    default:
      badVerb();
      return;
  }
  int prec = 0;
  if (spec.precision >= 0) {
    prec = spec.precision;
    // Zero with an explicit precision of zero has no digits at all; just the width is filled, with
    // blanks.
    if (prec == 0 && u == 0) {
      const bool oldZero = spec.zero;
      spec.zero = false;
      writePadding(spec.width);
      spec.zero = oldZero;
      return;
    }
  } else if (spec.zero && spec.width >= 0) {
    prec = spec.width;
    // Zero padding is turned into a digit count so that the zeros fall between sign and digits: -5
    // under %05d gets prec 4 and prints -0005. A prefix asked for by '#' is not deducted and comes
    // on top of the width.
    if (negative || spec.plus || spec.space) --prec;
  }
  std::string buf;
  // Digits are collected lowest first, so zeros, prefix and sign follow in reverse order, "x0" for
  // "0x", until the whole buffer is turned round. Testing for an empty buffer gives the value zero
  // its one digit.
  while (u != 0 || buf.empty()) {
    buf.push_back(digits[u % static_cast<unsigned>(base)]);
    u /= static_cast<unsigned>(base);
  }
  while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
  if (spec.sharp) {
    if (base == 2) buf.append("b0");
    // The octal prefix is a single zero, left out when the number already starts with one.
    if (base == 8 && buf.back() != '0') buf.push_back('0');
    if (base == 16) buf.append(spec.verb == 'X' ? "X0" : "x0");
  }
  if (spec.verb == 'O') buf.append("o0");
  if (negative) buf.push_back('-');
  else if (spec.plus) buf.push_back('+');
  else if (spec.space) buf.push_back(' ');
  std::reverse(buf.begin(), buf.end());
  // Any zero fill is already among the digits, and an explicit precision overrides the zero flag,
  // so the rest of the width takes blanks: 7 under %05.3d gives "  007".
  const bool oldZero = spec.zero;
  spec.zero = false;
  pad(buf);
  spec.zero = oldZero;
}

void FmtState::formatFloat(double v, int bits) {
  char verb = spec.verb;
  int prec = spec.precision;
  switch (verb) {
    case 'v': verb = 'g'; break;
    case 'g': case 'G': break;
    case 'e': case 'E': case 'f': case 'F':
      // Only these verbs default to six places. %v and %g keep the negative precision, which asks
      // FormatFloat for the shortest form.
      if (prec < 0) prec = 6;
      break;
    default:
      badVerb();
      return;
  }
  // num always starts with a sign; whether it is shown is decided below.
  std::string num = FormatFloat(v, verb, prec, bits);
  if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
  // Turning the plus into a blank also keeps it from being dropped at the end, where only a '+' is
  // removed.
  if (spec.space && num[0] == '+' && !spec.plus) num[0] = ' ';
  // Position 1 is the first character after the sign, so these letters can only come from Inf and
  // NaN.
  if (num[1] == 'I' || num[1] == 'N') {
    // Infinities and NaN are not numbers to pad with zeros; NaN shows a sign only when asked.
    if (num[1] == 'N' && !spec.space && !spec.plus) num.erase(0, 1);
    const bool oldZero = spec.zero;
    spec.zero = false;
    pad(num);
    spec.zero = oldZero;
    return;
  }
  if (spec.sharp) {
    // '#' keeps the decimal point and, for %g, the trailing zeros up to the precision.
    int digits = 0;
    // `digits` counts the significant digits still to be supplied. For %e and %f it starts at
    // zero, so no zeros are added to them. 1.5 under %#g starts at 6, uses two and gains four
    // zeros: 1.50000.
    if (verb == 'g' || verb == 'G') digits = prec < 0 ? 6 : prec;
    std::string tail;
    bool hasPoint = false;
    bool sawNonzero = false;
    for (std::size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        hasPoint = true;
      } else if (c == 'e' || c == 'E') {
        // The exponent is set aside so that the point and the zeros go in before it: 1e+06 becomes
        // 1.00000e+06.
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') sawNonzero = true;
        // Leading zeros are not significant, so counting starts at the first other digit.
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      // A bare 0 has no such digit, yet its zero counts as one, which makes %#g of zero print
      // 0.00000.
      if (num.size() == 2 && num[1] == '0') --digits;
      num.push_back('.');
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num.append(tail);
  }
  const bool oldZero = spec.zero;
  if (spec.plus || num[0] != '+') {
    // num.size() includes the sign, so -1.5 under %08g gets four zeros and prints -00001.5, eight
    // characters in all.
    if (spec.zero && spec.width > static_cast<int>(num.size())) {
      // The sign goes before the leading zeros.
      out.push_back(num[0]);
      writePadding(spec.width - static_cast<int>(num.size()));
      out.append(num, 1);
      return;
    }
    spec.zero = false;
    pad(num);
    spec.zero = oldZero;
    return;
  }
  // The sign is a plus nobody asked for, so it is dropped. With no sign left, pad() may put zeros
  // straight in front.
  pad(std::string_view(num).substr(1));
}

void FmtState::formatPointer(const void* p) {
  const auto u = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  switch (spec.verb) {
    case 'v':
      // Only %v names a null pointer; %p goes on and prints 0x0.
      if (p == nullptr) {
        pad("<nil>");
        return;
      }
      [[fallthrough]];
    case 'p': {
      // "0x" and hex digits; '#' drops the prefix.
      const FmtSpec saved = spec;
      spec.sharp = !saved.sharp;
      spec.verb = 'x';
      formatInteger(u, false);
      spec = saved;
      return;
    }
    case 'b': case 'o': case 'd': case 'x': case 'X':
      formatInteger(u, false);
      return;
    default:
      badVerb();
  }
}

namespace {

// An argument Go would see as a nil interface: nullptr or an empty Error.
bool isNilArg(const FmtArg& a) {
  return (a.error != nullptr && !*a.error) || a.typeName() == "<nil>";
}

// "%!verb(type=value)" with the value shown by %v under the directive's other flags, or
// "%!verb(<nil>)" for a nil operand.
void writeBadVerb(std::string& out, const FmtSpec& spec, std::uint32_t verb, const FmtArg* arg) {
  out.append("%!");
  utf8::AppendRune(out, verb);
  out.push_back('(');
  if (arg == nullptr || isNilArg(*arg)) {
    out.append("<nil>");
  } else {
    out.append(arg->typeName());
    out.push_back('=');
    if (verb == 'v') {
      // The type refuses even %v: say so without recursing.
      out.push_back('?');
    } else {
      // Clearing plusV and sharpV on a copy gives the ordinary %v text, while the width and the
      // other flags still apply.
      FmtSpec plain = spec;
      plain.verb = 'v';
      plain.plusV = false;
      plain.sharpV = false;
      FmtState st(out, plain, arg);
      arg->format(st, arg->ptr);
    }
  }
  out.push_back(')');
}

}  // namespace

void FmtState::badVerb() { writeBadVerb(out, spec, static_cast<unsigned char>(spec.verb), arg_); }

void goFormat(FmtState& s, const Error& v) {
  if (!v) {
    // Verbs other than %v get a marker instead of the text of an absent error: %s gives
    // %!s(<nil>).
    if (s.verb() == 'v') {
      s.pad("<nil>");
    } else {
      s.write("%!");
      s.out.push_back(s.verb());
      s.write("(<nil>)");
    }
    return;
  }
  if (s.verb() == 'w') {
    // vsprintf lets %w through only with a list to collect into, so the cause is recorded here and
    // its message is then shown as %v would show it.
    if (s.wrapped) s.wrapped->push_back(v);
    FmtState inner(s.out, s.spec, s.arg());
    inner.spec.verb = 'v';
    inner.formatString(v.message());
    return;
  }
  switch (s.verb()) {
    case 'v': case 's': case 'q': case 'x': case 'X':
      s.formatString(v.message());
      return;
    default:
      s.badVerb();
  }
}

void goFormat(FmtState& s, std::nullptr_t) {
  if (s.verb() == 'v') {
    s.pad("<nil>");
  } else {
    s.write("%!");
    s.out.push_back(s.verb());
    s.write("(<nil>)");
  }
}

// argNum moves through args from left to right. A '*' takes its operand before the verb does, so
// "%*d" with 5 and 42 prints 42 in a width of five. `wrapped` may be null; %w is then reported as
// a bad verb.
std::string vsprintf(std::string_view format, std::span<const FmtArg> args,
                     std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t argNum = 0;
  const std::size_t end = format.size();
  for (std::size_t i = 0; i < end;) {
    const std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    FmtSpec spec;
    // Flags.
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') spec.sharp = true;
      else if (c == '0') spec.zero = true;
      else if (c == '+') spec.plus = true;
      else if (c == '-') spec.minus = true;
      else if (c == ' ') spec.space = true;
      else break;
    }
    // A number too long to be a width or precision ends the directive at the end of the text,
    // which then reports a missing verb.
    auto readNumber = [&](int& into) {
      bool any = false;
      long long n = 0;
      for (; i < end && format[i] >= '0' && format[i] <= '9'; ++i) {
        // The limit is tested before a further digit is added, so n cannot pass 10,000,009 and
        // always fits an int.
        if (n > kMaxWidth) {
          i = end;
          return false;
        }
        n = n * 10 + (format[i] - '0');
        any = true;
      }
      if (any) into = static_cast<int>(n);
      return any;
    };
    // A '*' takes an int operand; without a usable one the directive goes on without it.
    auto readStar = [&](int& into, bool isWidth) {
      const std::string_view bad = isWidth ? "%!(BADWIDTH)" : "%!(BADPREC)";
      if (argNum >= args.size()) {
        out.append(bad);
        return;
      }
      long long n = 0;
      // The operand is used up even when it is rejected, so the verb still takes the one after it.
      const FmtArg& a = args[argNum++];
      if (!a.toInt(a.ptr, n) || n > kMaxWidth || n < -kMaxWidth) {
        out.append(bad);
        return;
      }
      // A negative width asks for left alignment: -5 acts like the '-' flag with width 5.
      if (isWidth && n < 0) {
        spec.minus = true;
        n = -n;
      }
      if (!isWidth && n < 0) {
        out.append(bad);
        return;
      }
      into = static_cast<int>(n);
    };
    if (i < end && format[i] == '*') {
      ++i;
      readStar(spec.width, true);
    } else {
      readNumber(spec.width);
    }
    // A '.' that ends the text is the verb, not a precision.
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (format[i] == '*') {
        ++i;
        readStar(spec.precision, false);
      } else if (!readNumber(spec.precision)) {
        // A point without a number means precision zero, so %.f of 2.5 prints 2.
        spec.precision = 0;
      }
    }
    // This has to wait until the width is read, because a negative '*' width sets minus as well.
    if (spec.minus) spec.zero = false;  // only left padding may use zeros
    if (i >= end) {
      out.append("%!(NOVERB)");
      break;
    }
    // The verb is one rune.
    const auto [verbRune, verbLen] = utf8::DecodeRune(format, i);
    i += verbLen;
    // Tested before the operands are looked at, so %% takes none; flags or a width in between have
    // no effect.
    if (verbRune == '%') {
      out.push_back('%');
      continue;
    }
    if (argNum >= args.size()) {
      out.append("%!");
      utf8::AppendRune(out, verbRune);
      out.append("(MISSING)");
      continue;
    }
    const FmtArg& a = args[argNum++];
    if (verbRune >= 0x80) {
      // No type has a verb outside ASCII.
      writeBadVerb(out, spec, verbRune, &a);
      continue;
    }
    spec.verb = static_cast<char>(verbRune);
    // For these verbs '+' and '#' choose another rendering of the value. Moving them out of plus
    // and sharp keeps the number methods from adding a sign or a prefix.
    if (spec.verb == 'v' || spec.verb == 'w') {
      spec.plusV = std::exchange(spec.plus, false);
      spec.sharpV = std::exchange(spec.sharp, false);
    }
    // The operand's format function is not called for %T; its type name is laid out as a %s string
    // under the same width and flags.
    if (spec.verb == 'T') {
      FmtState st(out, spec, &a);
      st.spec.verb = 's';
      st.formatString(isNilArg(a) ? std::string_view("<nil>") : a.typeName());
      continue;
    }
    if (spec.verb == 'w' && (a.error == nullptr || !*a.error || wrapped == nullptr)) {
      // %w belongs to Errorf and to (non-nil) error operands only.
      writeBadVerb(out, spec, 'w', &a);
      continue;
    }
    FmtState st(out, spec, &a);
    st.wrapped = wrapped;
    a.format(st, a.ptr);
  }
  // The exit for a missing verb ends up here too, so operands it left unused are also listed.
  if (argNum < args.size()) {
    out.append("%!(EXTRA ");
    for (std::size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out.append(", ");
      if (isNilArg(args[k])) {
        out.append("<nil>");
        continue;
      }
      out.append(args[k].typeName());
      out.push_back('=');
      FmtState st(out, FmtSpec{}, &args[k]);
      args[k].format(st, args[k].ptr);
    }
    out.push_back(')');
  }
  return out;
}

std::string vsprint(std::span<const FmtArg> args, bool line) {
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) {
    // In line mode a blank goes between all neighbours; otherwise only where neither is a string.
    // The operands "a", 1 and 2 give "a1 2", or "a 1 2" and a newline in line mode.
    if (k > 0 && (line || (!args[k].isString && !args[k - 1].isString))) out.push_back(' ');
    FmtState st(out, FmtSpec{}, &args[k]);
    args[k].format(st, args[k].ptr);
  }
  if (line) out.push_back('\n');
  return out;
}

bool writeAll(std::FILE* f, std::string_view text) {
  // What stdio still buffers goes out first, so that text written straight to the descriptor keeps
  // its place after it.
  std::fflush(f);
  const int fd = fileno(f);
  while (!text.empty()) {
    // write may take only part of the text, so the loop drops what went out and sends the rest. A
    // call interrupted by a signal is repeated; another error returns false, possibly after part
    // of the text was written.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace ostrim
