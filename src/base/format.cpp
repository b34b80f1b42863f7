#include "base/format.h"

#include <unistd.h>

#include <algorithm>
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
constexpr std::uint32_t kRuneError = 0xFFFD;

// Decodes one UTF-8 rune at s[i]; an invalid sequence yields (RuneError, 1) as Go does.
std::pair<std::uint32_t, std::size_t> decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(s[i + k]) & 0x3F; };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {((b0 & 0x1Fu) << 6) | at(1), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const std::uint32_t r = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const std::uint32_t r = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {kRuneError, 1};
}

void appendRune(std::string& out, std::uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Go's unicode.IsPrint, approximated without the full Unicode tables: controls, format
// characters, separators other than the ASCII space, private use and non-characters are not
// printable; every other valid rune is.
bool isPrint(std::uint32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;  // C1 controls and no-break space
  if (r == 0xAD || r == 0x061C || r == 0x180E) return false;
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0x1680)
    return false;
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xF0000) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;
  return true;
}

void appendEscapedRune(std::string& out, std::uint32_t r, char quote, bool asciiOnly) {
  if (r == static_cast<std::uint32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrint(r)) : isPrint(r)) {
    appendRune(out, r);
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
    auto [r, n] = decodeRune(s, i);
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

// Go's strconv 'g' form with the shortest digits that read back to v: the exponent form when
// the decimal exponent is below -4 or at least expThreshold.
std::string formatFloatShortest(double v, int bits, bool upper, int expThreshold) {
  char buf[64];
  std::to_chars_result res;
  if (bits == 32) {
    res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  }
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci: [-]d[.ddd]e(+|-)XX
  const bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  const auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out;
  if (neg) out.push_back('-');
  const int nd = static_cast<int>(digits.size());
  if (exp < -4 || exp >= expThreshold) {
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back(upper ? 'E' : 'e');
    out.push_back(exp < 0 ? '-' : '+');
    const int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out.push_back('0');
    out.append(std::to_string(ax));
    return out;
  }
  if (exp < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
  } else if (exp + 1 >= nd) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exp + 1 - nd), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exp + 1));
  }
  return out;
}

}  // namespace

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += decodeRune(s, i).second;
  return n;
}

std::string Quote(std::string_view s) { return quoteWith(s, '"', false); }
std::string QuoteToASCII(std::string_view s) { return quoteWith(s, '"', true); }

bool CanBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    if (r == kRuneError && n == 1) return false;
    if (n == 1 && ((r < ' ' && r != '\t') || r == '`' || r == 0x7F)) return false;
    if (r == 0xFEFF) return false;
    i += n;
  }
  return true;
}

void FmtState::writePadding(int n) {
  if (n <= 0) return;
  out.append(static_cast<std::size_t>(n), spec.zero ? '0' : ' ');
}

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
  switch (spec.verb) {
    case 'v':
      if (spec.sharpV) {
        pad(Quote(s));
        return;
      }
      [[fallthrough]];
    case 's': {
      if (spec.precision >= 0) {
        std::size_t i = 0;
        for (int n = 0; n < spec.precision && i < s.size(); ++n) i += decodeRune(s, i).second;
        s = s.substr(0, i);
      }
      pad(s);
      return;
    }
    case 'q': {
      if (spec.precision >= 0) {
        std::size_t i = 0;
        for (int n = 0; n < spec.precision && i < s.size(); ++n) i += decodeRune(s, i).second;
        s = s.substr(0, i);
      }
      if (spec.sharp && CanBackquote(s)) {
        std::string q;
        q.reserve(s.size() + 2);
        q.push_back('`');
        q.append(s);
        q.push_back('`');
        pad(q);
      } else {
        pad(spec.plus ? QuoteToASCII(s) : Quote(s));
      }
      return;
    }
    case 'x':
    case 'X': {
      const char* digits = spec.verb == 'x' ? kLowerHex : kUpperHex;
      std::size_t length = s.size();
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length) {
        length = static_cast<std::size_t>(spec.precision);
      }
      std::string h;
      h.reserve(length * 3 + 2);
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
          if (b[i] >= 16) out.push_back(kLowerHex[b[i] >> 4]);
          out.push_back(kLowerHex[b[i] & 0xF]);
        }
        out.append("}");
        return;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out.push_back(' ');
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
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  formatInteger(magnitude, negative);
}

void FmtState::formatUint(std::uint64_t v) { formatInteger(v, false); }

void FmtState::formatRuneQuoted(std::uint32_t r) {
  std::string q;
  if (r > 0x10FFFF) r = kRuneError;
  if (spec.sharp && r != '\'' && r != '`' && r != 0xFEFF && isPrint(r)) {
    q.push_back('\'');
    appendRune(q, r);
    q.push_back('\'');
  } else {
    q.push_back('\'');
    appendEscapedRune(q, r, '\'', spec.plus);
    q.push_back('\'');
  }
  pad(q);
}

void FmtState::formatUnicode(std::uint64_t v) {
  std::string s = "U+";
  char hex[32];
  auto res = std::to_chars(hex, hex + sizeof hex, v, 16);
  std::string digits(hex, res.ptr);
  for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int prec = spec.precision > 4 ? spec.precision : 4;
  if (static_cast<int>(digits.size()) < prec) s.append(static_cast<std::size_t>(prec) - digits.size(), '0');
  s.append(digits);
  if (spec.sharp && v <= 0x10FFFF && isPrint(static_cast<std::uint32_t>(v))) {
    s.append(" '");
    appendRune(s, static_cast<std::uint32_t>(v));
    s.push_back('\'');
  }
  FmtState plain(out, spec, arg_);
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
      appendRune(s, (negative || u > 0x10FFFF) ? kRuneError : static_cast<std::uint32_t>(u));
      pad(s);
      return;
    }
    case 'q':
      formatRuneQuoted((negative || u > 0x10FFFF) ? kRuneError : static_cast<std::uint32_t>(u));
      return;
    case 'U':
      formatUnicode(u);
      return;
    default:
      badVerb();
      return;
  }
  int prec = 0;
  if (spec.precision >= 0) {
    prec = spec.precision;
    if (prec == 0 && u == 0) {
      const bool oldZero = spec.zero;
      spec.zero = false;
      writePadding(spec.width);
      spec.zero = oldZero;
      return;
    }
  } else if (spec.zero && spec.width >= 0) {
    prec = spec.width;
    if (negative || spec.plus || spec.space) --prec;
  }
  std::string buf;
  while (u != 0 || buf.empty()) {
    buf.push_back(digits[u % static_cast<unsigned>(base)]);
    u /= static_cast<unsigned>(base);
  }
  while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
  if (spec.sharp) {
    if (base == 2) buf.append("b0");
    if (base == 8 && buf.back() != '0') buf.push_back('0');
    if (base == 16) buf.append(spec.verb == 'X' ? "X0" : "x0");
  }
  if (spec.verb == 'O') buf.append("o0");
  if (negative) buf.push_back('-');
  else if (spec.plus) buf.push_back('+');
  else if (spec.space) buf.push_back(' ');
  std::reverse(buf.begin(), buf.end());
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
      if (prec < 0) prec = 6;
      break;
    default:
      badVerb();
      return;
  }
  std::string num;
  if (std::isnan(v)) {
    num = "NaN";
  } else if (std::isinf(v)) {
    num = v > 0 ? "+Inf" : "-Inf";
  } else if ((verb == 'g' || verb == 'G') && prec < 0) {
    // Shortest round-trip digits; the exponent form below 1e-4 and from 1e6 (Go's %v and %g).
    num = formatFloatShortest(v, bits, verb == 'G', 6);
  } else {
    char fmtbuf[8] = {'%', '.', '*', verb, 0};
    if (verb == 'F') fmtbuf[3] = 'f';
    const int n = std::snprintf(nullptr, 0, fmtbuf, prec, v);
    num.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(num.data(), num.size(), fmtbuf, prec, v);
    num.resize(static_cast<std::size_t>(n));
  }
  const bool isFinite = std::isfinite(v);
  if (num[0] != '-' && num[0] != '+') {
    if (spec.plus) num.insert(num.begin(), '+');
    else if (spec.space) num.insert(num.begin(), ' ');
  }
  if (spec.zero && spec.width >= 0 && !spec.minus && isFinite) {
    const int width = spec.width;
    const bool signed_ = num[0] == '-' || num[0] == '+' || num[0] == ' ';
    const int n = width - static_cast<int>(num.size());
    if (n > 0) num.insert(signed_ ? 1 : 0, static_cast<std::size_t>(n), '0');
    out.append(num);
    return;
  }
  const bool oldZero = spec.zero;
  spec.zero = false;
  pad(num);
  spec.zero = oldZero;
}

void FmtState::formatPointer(const void* p) {
  if (p == nullptr && spec.verb == 'v') {
    pad("<nil>");
    return;
  }
  if (spec.verb != 'p' && spec.verb != 'v') {
    badVerb();
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  std::string s = "0x";
  s.append(buf, res.ptr);
  pad(s);
}

void FmtState::badVerb() {
  out.append("%!");
  out.push_back(spec.verb);
  out.push_back('(');
  if (arg_ == nullptr) {
    out.append("<nil>");
  } else {
    out.append(arg_->typeName());
    out.push_back('=');
    FmtState plain(out, FmtSpec{}, nullptr);
    plain.wrapped = nullptr;
    if (spec.verb == 'v') {
      // The type refuses even %v: say so without recursing.
      out.append("?");
    } else {
      plain.arg_ = arg_;
      arg_->format(plain, arg_->ptr);
    }
  }
  out.push_back(')');
}

void goFormat(FmtState& s, const Error& v) {
  if (!v) {
    if (s.verb() == 'v' || s.verb() == 'w') {
      s.pad("<nil>");
    } else {
      s.write("%!");
      s.out.push_back(s.verb());
      s.write("(<nil>)");
    }
    return;
  }
  if (s.verb() == 'w') {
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
    auto readNumber = [&](int& into) {
      bool any = false;
      long long n = 0;
      while (i < end && format[i] >= '0' && format[i] <= '9') {
        n = n * 10 + (format[i] - '0');
        if (n > kMaxWidth) n = kMaxWidth;
        ++i;
        any = true;
      }
      if (any) into = static_cast<int>(n);
      return any;
    };
    auto readStar = [&](int& into, bool isWidth) {
      if (argNum >= args.size()) {
        out.append(isWidth ? "%!(BADWIDTH)" : "%!(BADPREC)");
        return;
      }
      long long n = 0;
      if (!args[argNum].toInt(args[argNum].ptr, n) || n > kMaxWidth || n < -kMaxWidth) {
        out.append(isWidth ? "%!(BADWIDTH)" : "%!(BADPREC)");
        ++argNum;
        return;
      }
      ++argNum;
      if (isWidth && n < 0) {
        spec.minus = true;
        n = -n;
      }
      if (!isWidth && n < 0) n = -1;
      into = static_cast<int>(n);
    };
    if (i < end && format[i] == '*') {
      ++i;
      readStar(spec.width, true);
    } else {
      readNumber(spec.width);
    }
    if (i < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        readStar(spec.precision, false);
      } else if (!readNumber(spec.precision)) {
        spec.precision = 0;
      }
    }
    if (spec.minus) spec.zero = false;  // only left padding may use zeros
    if (i >= end) {
      out.append("%!(NOVERB)");
      break;
    }
    // The verb is one rune.
    auto [verbRune, verbLen] = decodeRune(format, i);
    i += verbLen;
    if (verbRune == '%') {
      out.push_back('%');
      continue;
    }
    if (verbRune >= 0x80) {
      out.append("%!");
      appendRune(out, verbRune);
      out.append("(BADVERB)");
      continue;
    }
    spec.verb = static_cast<char>(verbRune);
    if (spec.verb == 'v') {
      spec.plusV = std::exchange(spec.plus, false);
      spec.sharpV = std::exchange(spec.sharp, false);
    }
    if (argNum >= args.size()) {
      out.append("%!");
      out.push_back(spec.verb);
      out.append("(MISSING)");
      continue;
    }
    const FmtArg& a = args[argNum++];
    if (spec.verb == 'T') {
      FmtState st(out, spec, &a);
      st.spec.verb = 's';
      st.formatString(a.typeName());
      continue;
    }
    if (spec.verb == 'w' && (a.error == nullptr || wrapped == nullptr)) {
      // %w belongs to Errorf and to error operands only.
      FmtState st(out, spec, &a);
      st.badVerb();
      continue;
    }
    FmtState st(out, spec, &a);
    st.wrapped = wrapped;
    a.format(st, a.ptr);
  }
  if (argNum < args.size()) {
    out.append("%!(EXTRA ");
    for (std::size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out.append(", ");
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
    if (k > 0 && (line || (!args[k].isString && !args[k - 1].isString))) out.push_back(' ');
    FmtState st(out, FmtSpec{}, &args[k]);
    args[k].format(st, args[k].ptr);
  }
  if (line) out.push_back('\n');
  return out;
}

bool writeAll(std::FILE* f, std::string_view text) {
  std::fflush(f);
  const int fd = fileno(f);
  while (!text.empty()) {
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
