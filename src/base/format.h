#pragma once
// Go-style formatted printing. Format texts are written with Go's verbs ("%v", "%q", "%+q", "%x",
// "%d", "%t", "%T", "%w", "%.1f", ...) and render exactly as Go's fmt package renders them, so
// messages shared with other implementations of the node stay byte-identical.
//
// A type takes part by either
//   - a free function `void goFormat(ostrim::FmtState&, const T&)` in T's namespace (found by ADL),
//     which sees the verb and flags (Go's fmt.Formatter), or
//   - a member `std::string String() const` (Go's fmt.Stringer: used for %v %s %q %x %X).
// `static std::string_view goTypeName()` names the type for %T and for error renderings.

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace ostrim {

struct FmtSpec {
  char verb = 'v';
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // %+v and %#v: Go turns these flags into "more detail" and "Go syntax" for the 'v' verb
  // instead of a sign and an alternate form, so they are kept apart.
  bool plusV = false;
  bool sharpV = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
};

struct FmtArg;

// What a formatting hook writes to, with the verb and flags of the directive being rendered.
class FmtState {
 public:
  FmtState(std::string& out, FmtSpec spec, const FmtArg* arg = nullptr)
      : out(out), spec(spec), arg_(arg) {}

  std::string& out;
  FmtSpec spec;

  char verb() const { return spec.verb; }

  // Appends s as is.
  void write(std::string_view s) { out.append(s); }
  // Appends s padded to the width (counted in runes), left or right as the '-' flag says.
  void pad(std::string_view s);

  // The standard renderings; hooks delegate to them after choosing what to show.
  void formatString(std::string_view s);  // string: %v %s %q %x %X
  void formatBytes(std::span<const std::uint8_t> b);  // []byte: %v=[1 2] %s %q %x %X %d
  void formatInt(std::int64_t v);
  void formatUint(std::uint64_t v);
  void formatBool(bool v);
  void formatFloat(double v, int bits);
  void formatPointer(const void* p);
  // Renders the current argument as "%!verb(type=value)", Go's sign of a verb the type lacks.
  void badVerb();

  // Set while Errorf renders: %w collects the wrapped errors here.
  std::vector<Error>* wrapped = nullptr;
  const FmtArg* arg() const { return arg_; }

 private:
  void formatInteger(std::uint64_t magnitude, bool negative);
  void formatRuneQuoted(std::uint32_t r);
  void formatUnicode(std::uint64_t v);
  void writePadding(int n);
  const FmtArg* arg_;
};

template <class T>
concept GoStringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

template <class T>
concept GoNamedType = requires {
  { T::goTypeName() } -> std::convertible_to<std::string_view>;
};

template <class T>
concept ByteContainer = std::same_as<T, std::vector<std::uint8_t>> ||
                        std::same_as<T, std::span<const std::uint8_t>> ||
                        std::same_as<T, std::span<std::uint8_t>>;

// Built-in renderings (declared before the dispatch so that it finds them).
template <class T>
  requires std::integral<T>
void goFormat(FmtState& s, T v) {
  if constexpr (std::same_as<T, bool>) {
    s.formatBool(v);
  } else if constexpr (std::same_as<T, char>) {
    // A C++ char is text, not a number: show it as a one-byte string, except under the verbs
    // that only make sense for a number, where it is the byte's value.
    switch (s.verb()) {
      case 'c': case 'd': case 'U': case 'b': case 'o': case 'O':
        s.formatUint(static_cast<unsigned char>(v));
        break;
      default: {
        const char c = v;
        s.formatString(std::string_view(&c, 1));
      }
    }
  } else if constexpr (std::is_signed_v<T>) {
    s.formatInt(static_cast<std::int64_t>(v));
  } else {
    s.formatUint(static_cast<std::uint64_t>(v));
  }
}
inline void goFormat(FmtState& s, float v) { s.formatFloat(v, 32); }
inline void goFormat(FmtState& s, double v) { s.formatFloat(v, 64); }
inline void goFormat(FmtState& s, std::string_view v) { s.formatString(v); }
inline void goFormat(FmtState& s, const std::string& v) { s.formatString(v); }
inline void goFormat(FmtState& s, const char* v) { s.formatString(v ? v : ""); }
void goFormat(FmtState& s, const Error& v);
void goFormat(FmtState& s, std::nullptr_t);
inline void goFormat(FmtState& s, const void* p) { s.formatPointer(p); }
template <ByteContainer T>
void goFormat(FmtState& s, const T& v) {
  s.formatBytes(std::span<const std::uint8_t>(v.data(), v.size()));
}
template <std::size_t N>
void goFormat(FmtState& s, const std::array<std::uint8_t, N>& v) {
  s.formatBytes(std::span<const std::uint8_t>(v.data(), v.size()));
}
template <class T>
  requires(!std::same_as<T, std::uint8_t>)
void goFormat(FmtState& s, const std::vector<T>& v);
template <class K, class V>
void goFormat(FmtState& s, const std::map<K, V>& m);
template <class T>
void goFormat(FmtState& s, const std::optional<T>& v);

namespace fmt_detail {

template <class T>
concept HasHook = requires(FmtState& s, const T& v) { goFormat(s, v); };

template <class T>
inline constexpr bool kIsString =
    std::same_as<T, std::string> || std::same_as<T, std::string_view> ||
    std::same_as<T, const char*> || std::same_as<T, char*>;

template <class T>
std::string_view typeNameOf() {
  if constexpr (GoNamedType<T>) return T::goTypeName();
  else if constexpr (std::same_as<T, bool>) return "bool";
  else if constexpr (std::same_as<T, char>) return "string";
  else if constexpr (std::same_as<T, std::int8_t>) return "int8";
  else if constexpr (std::same_as<T, std::int16_t>) return "int16";
  else if constexpr (std::same_as<T, std::int32_t>) return "int32";
  else if constexpr (std::same_as<T, long> || std::same_as<T, long long>) return "int";
  else if constexpr (std::same_as<T, std::uint8_t>) return "uint8";
  else if constexpr (std::same_as<T, std::uint16_t>) return "uint16";
  else if constexpr (std::same_as<T, std::uint32_t>) return "uint32";
  else if constexpr (std::same_as<T, unsigned long> || std::same_as<T, unsigned long long>)
    return "uint64";
  else if constexpr (std::same_as<T, float>) return "float32";
  else if constexpr (std::same_as<T, double>) return "float64";
  else if constexpr (kIsString<T>) return "string";
  else if constexpr (ByteContainer<T>) return "[]uint8";
  else if constexpr (std::same_as<T, std::nullptr_t>) return "<nil>";
  else return "?";
}

template <class T>
void formatErased(FmtState& s, const void* p) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (HasHook<T>) {
    goFormat(s, v);
  } else if constexpr (GoStringer<T>) {
    switch (s.verb()) {
      case 'v': case 's': case 'q': case 'x': case 'X':
        s.formatString(v.String());
        break;
      default:
        s.badVerb();
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no Go formatting: add goFormat or String()");
  }
}

// The operand of a '*' width or precision: an integer that fits a signed 64-bit value (a C++
// char is text here, as a Go string is).
template <class T>
bool intOf(const void* p, long long& out) {
  if constexpr (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) {
    const T v = *static_cast<const T*>(p);
    if constexpr (std::is_unsigned_v<T>) {
      if (static_cast<unsigned long long>(v) > 0x7FFF'FFFF'FFFF'FFFFull) return false;
    }
    out = static_cast<long long>(v);
    return true;
  } else {
    (void)p;
    (void)out;
    return false;
  }
}

}  // namespace fmt_detail

// One type-erased argument.
struct FmtArg {
  const void* ptr;
  void (*format)(FmtState&, const void*);
  std::string_view (*typeName)();
  bool (*toInt)(const void*, long long&);  // for '*' widths
  const Error* error;                       // set when the argument is an Error (for %w)
  bool isString;                            // Go's Sprint puts no space next to strings
};

template <class T>
FmtArg makeFmtArg(const T& v) {
  if constexpr (std::is_array_v<T>) {
    static_assert(std::same_as<std::remove_extent_t<T>, char>, "only char arrays format as text");
    // String literals: the caller's array outlives the call, so point at a view of it.
    return FmtArg{&v, [](FmtState& s, const void* p) {
                    s.formatString(std::string_view(static_cast<const char*>(p)));
                  },
                  [] { return std::string_view("string"); },
                  fmt_detail::intOf<std::string_view>, nullptr,
                  true};
  } else {
    const Error* err = nullptr;
    if constexpr (std::same_as<T, Error>) err = &v;
    return FmtArg{&v,
                  fmt_detail::formatErased<T>,
                  fmt_detail::typeNameOf<T>,
                  fmt_detail::intOf<T>,
                  err,
                  fmt_detail::kIsString<T> || std::same_as<T, char>};
  }
}

// Renders format with args; wrapped (if given) collects the errors named by %w.
std::string vsprintf(std::string_view format, std::span<const FmtArg> args,
                     std::vector<Error>* wrapped = nullptr);
std::string vsprint(std::span<const FmtArg> args, bool line);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> erased{makeFmtArg(args)...};
  return vsprintf(format, erased);
}

// Operands with %v; a space between two operands when neither is a string.
template <class... A>
std::string Sprint(const A&... args) {
  const std::array<FmtArg, sizeof...(A)> erased{makeFmtArg(args)...};
  return vsprint(erased, false);
}

// Operands with %v, always separated by spaces, and a newline.
template <class... A>
std::string Sprintln(const A&... args) {
  const std::array<FmtArg, sizeof...(A)> erased{makeFmtArg(args)...};
  return vsprint(erased, true);
}

// Writes the whole text to f unbuffered by our side; returns false on a short write.
bool writeAll(std::FILE* f, std::string_view text);

template <class... A>
bool Fprintf(std::FILE* f, std::string_view format, const A&... args) {
  return writeAll(f, Sprintf(format, args...));
}

template <class... A>
bool Printf(std::string_view format, const A&... args) {
  return writeAll(stdout, Sprintf(format, args...));
}

// Go's fmt.Errorf: the text of format, wrapping every error given to %w.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> erased{makeFmtArg(args)...};
  std::vector<Error> wrapped;
  std::string text = vsprintf(format, erased, &wrapped);
  if (wrapped.empty()) return NewError(std::move(text));
  return WrapError(std::move(text), std::move(wrapped));
}

// Go's strconv.Quote / QuoteToASCII / CanBackquote.
std::string Quote(std::string_view s);
std::string QuoteToASCII(std::string_view s);
bool CanBackquote(std::string_view s);
// Number of runes in s, invalid bytes counting one each (Go's utf8.RuneCountInString).
std::size_t RuneCount(std::string_view s);
// Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(std::uint32_t r);
// Go's strconv.FormatFloat for the formats 'e', 'E', 'f', 'g' and 'G'; a negative precision asks
// for the fewest digits that read back to the same float of the given size (32 or 64 bits).
std::string FormatFloat(double v, char fmt, int prec, int bits);

template <class T>
  requires(!std::same_as<T, std::uint8_t>)
void goFormat(FmtState& s, const std::vector<T>& v) {
  s.write("[");
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s.write(" ");
    const FmtArg a = makeFmtArg(v[i]);
    FmtState inner(s.out, s.spec, &a);
    inner.wrapped = s.wrapped;
    a.format(inner, a.ptr);
  }
  s.write("]");
}

template <class K, class V>
void goFormat(FmtState& s, const std::map<K, V>& m) {
  s.write("map[");
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) s.write(" ");
    first = false;
    const FmtArg ka = makeFmtArg(k);
    FmtState ks(s.out, s.spec, &ka);
    ka.format(ks, ka.ptr);
    s.write(":");
    const FmtArg va = makeFmtArg(v);
    FmtState vs(s.out, s.spec, &va);
    va.format(vs, va.ptr);
  }
  s.write("]");
}

template <class T>
void goFormat(FmtState& s, const std::optional<T>& v) {
  if (!v) {
    s.pad("<nil>");
    return;
  }
  const FmtArg a = makeFmtArg(*v);
  FmtState inner(s.out, s.spec, &a);
  inner.wrapped = s.wrapped;
  a.format(inner, a.ptr);
}

}  // namespace ostrim
