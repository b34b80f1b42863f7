/*
 * Reads bencode from memory or from a stream, and either builds generic Values or captures the raw
 * bytes of one value. In memory mode memPos_ walks the input; in stream mode bytes come through
 * r_; Offset follows along to place syntax errors. parseValueInterface and readOneValue choose by
 * the leading byte and recurse into lists and dicts, with enter and leave bounding the depth. buf_
 * is shared scratch space for number text and, in stream mode, for captured bytes, so the order in
 * which it is filled and cleared matters. Failures inside the parser travel as a thrown Raised.
 */
#include "torrent/bencode/decoder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace torrent::bencode {

const Error& ErrInvalidLeadingDigit() {
  static const Error e = ostrim::NewError("invalid leading digit");
  return e;
}

namespace detail {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

namespace {

Error numError(std::string_view fn, std::string_view s, std::string_view why) {
  return ostrim::NewError(std::string("strconv.") + std::string(fn) + ": parsing " +
                          ostrim::Quote(s) + ": " + std::string(why));
}

}  // namespace

IntParse parseInt64(std::string_view s) {
  IntParse out;
  if (s.empty()) {
    out.err = numError("ParseInt", s, "invalid syntax");
    return out;
  }
  std::string_view digits = s;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  const UintParse u = parseUint64(digits);
  if (u.err) {
    // parseUint64 has no range flag, so its message decides the case: the ending written there and
    // the one tested here must stay the same. The error is rebuilt to name ParseInt and quote the
    // whole text, sign included.
    const bool range = u.err.message().ends_with("value out of range");
    out.err = numError("ParseInt", s, range ? "value out of range" : "invalid syntax");
    out.outOfRange = range;
    return out;
  }
  // The negative side reaches one further: 9223372036854775808 is 2^63, in range only with a minus
  // sign.
  constexpr std::uint64_t cutoff = std::uint64_t{1} << 63;
  if (!neg && u.value >= cutoff) {
    out.err = numError("ParseInt", s, "value out of range");
    out.outOfRange = true;
    return out;
  }
  if (neg && u.value > cutoff) {
    out.err = numError("ParseInt", s, "value out of range");
    out.outOfRange = true;
    return out;
  }
  // Negating while unsigned avoids signed overflow: for 2^63, 0 - u.value is 2^63 again, and the
  // cast gives the lowest int64.
  out.value = neg ? static_cast<std::int64_t>(0 - u.value) : static_cast<std::int64_t>(u.value);
  return out;
}

UintParse parseUint64(std::string_view s) {
  UintParse out;
  if (s.empty()) {
    out.err = numError("ParseUint", s, "invalid syntax");
    return out;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      out.err = numError("ParseUint", s, "invalid syntax");
      return out;
    }
    // The test below asks whether v * 10 + d still fits, without computing it. With v =
    // 1844674407370955161, d = 5 gives exactly UINT64_MAX and passes, while d = 6 lowers the bound
    // to 1844674407370955160 and fails.
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Overflow is reported as soon as it happens, before the rest of the text is looked at:
    // "99999999999999999999x" is out of range, not invalid syntax.
    if (v > (UINT64_MAX - d) / 10) {
      out.err = numError("ParseUint", s, "value out of range");
      return out;
    }
    v = v * 10 + d;
  }
  out.value = v;
  return out;
}

std::optional<bool> parseBoolWord(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

}  // namespace detail

ostrim::Result<std::uint8_t> Scanner::ReadByte() {
  if (unread_) {
    unread_ = false;
    return b_;
  }
  // Some readers deliver the byte together with an error; the byte counts.
  for (int i = 0; i < 100; ++i) {
    io::IoResult got = r_.Read(std::span<std::uint8_t>(&b_, 1));
    if (got.n == 1) return b_;
    if (got.err) return std::unexpected(got.err);
  }
  return std::unexpected(io::ErrNoProgress());
}

Error Scanner::UnreadByte() {
  if (unread_) return ostrim::NewError("byte already unread");
  unread_ = true;
  return {};
}

void Decoder::raise(Error err) { throw Raised{std::move(err)}; }

void Decoder::raiseSyntax(std::int64_t offset, Error what) {
  raise(ostrim::MakeError<SyntaxError>(offset, std::move(what)));
}

void Decoder::raiseUnknownType(std::int64_t offset, std::uint8_t b) {
  raiseSyntax(offset, ostrim::Errorf("unknown value type %+q", static_cast<std::int32_t>(b)));
}

void Decoder::enter(std::int64_t offset) {
  // A limit of zero or less means the default. The test comes before the increment: with a limit
  // of 2, two nested containers pass and the third raises, which bounds the recursion.
  const int limit = MaxDepth > 0 ? MaxDepth : kDefaultMaxDepth;
  if (depth_ >= limit) {
    raiseSyntax(offset, ostrim::Errorf("nesting depth exceeds limit (%d)", limit));
  }
  ++depth_;
}

// Leaves the end of input as plain ErrEOF and does not move Offset, so a caller can tell no value
// at all from one cut short, which readByte reports as ErrUnexpectedEOF.
Error Decoder::readByteRaw(std::uint8_t& b) {
  if (memory_) {
    if (memPos_ >= memLen_) {
      canUnread_ = false;
      return io::ErrEOF();
    }
    b = mem_[memPos_++];
    canUnread_ = true;
    return {};
  }
  auto got = r_->ReadByte();
  if (!got) return got.error();
  b = *got;
  return {};
}

std::uint8_t Decoder::readByte() {
  std::uint8_t b = 0;
  if (Error err = readByteRaw(b)) {
    if (err == io::ErrEOF()) raiseSyntax(Offset, io::ErrUnexpectedEOF());
    raise(err);
  }
  ++Offset;
  return b;
}

// Goes back one byte at most: in memory mode, after an unread, a string body or the end of input,
// this does nothing. Offset is not changed here.
void Decoder::unreadByte() {
  if (memory_) {
    if (canUnread_ && memPos_ > 0) --memPos_;
    canUnread_ = false;
    return;
  }
  if (Error err = r_->UnreadByte()) raise(err);
}

// Appends the text before delim to buf_, without clearing it first, and consumes delim without
// storing it. The limit on the text keeps an unterminated number from filling memory.
void Decoder::readUntil(std::uint8_t delim) {
  const std::int64_t start = Offset;
  std::size_t run = 0;
  if (memory_ && memPos_ < memLen_) {
    // The same walk as below, without a call per byte.
    const void* hit = std::memchr(mem_ + memPos_, delim, memLen_ - memPos_);
    const std::size_t avail =
        hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - (mem_ + memPos_))
            : memLen_ - memPos_;
    // With "42e" ahead, avail is 2: buf_ gains "42" and the position moves by 3. A missing or too
    // distant delimiter is left to the loop below, which raises the error.
    if (avail <= kMaxNumberText && hit) {
      buf_.append(reinterpret_cast<const char*>(mem_ + memPos_), avail);
      memPos_ += avail + 1;
      Offset += static_cast<std::int64_t>(avail + 1);
      canUnread_ = true;
      return;
    }
  }
  for (;;) {
    const std::uint8_t b = readByte();
    if (b == delim) return;
    if (++run > kMaxNumberText) {
      raiseSyntax(start, ostrim::Errorf("no %+q within %d bytes", static_cast<std::int32_t>(delim),
                                        kMaxNumberText));
    }
    buf_.push_back(static_cast<char>(b));
  }
}

Error Decoder::checkLeadingDigit() const {
  // A single character passes, so "0" is allowed and a lone minus is left for parseInt64 to
  // refuse. Longer text must start with 1 to 9 after an optional minus, which turns down "03" and
  // "-0".
  if (buf_.size() <= 1) return {};
  const char c = buf_[0] == '-' ? buf_[1] : buf_[0];
  if (c < '1' || c > '9') return ErrInvalidLeadingDigit();
  return {};
}

// A first digit that was already read is expected in buf_. A malformed number raises, while a bad
// leading digit or a length over strLimit() comes back in the Outcome for the caller to report; n
// is set only on success.
Decoder::Outcome Decoder::parseStringLength(std::int64_t start, std::int64_t& n) {
  readUntil(':');
  // Runs on every way out, exceptions included, so this number's text does not run into the next
  // one.
  struct Clear {
    std::string& b;
    ~Clear() { b.clear(); }
  } clear{buf_};
  if (Error err = checkLeadingDigit()) return {false, err};
  const detail::IntParse p = detail::parseInt64(buf_);
  if (p.err) raiseSyntax(start, p.err);
  if (p.value > strLimit()) {
    return {false, ostrim::Errorf("parsed string length %v exceeds limit (%v)", p.value, strLimit())};
  }
  n = p.value;
  return {true, {}};
}

namespace {

template <class C>
void appendBytes(C& out, const std::uint8_t* p, std::size_t n) {
  out.insert(out.end(), p, p + n);
}

// Reads a string body of n bytes into out, from memory when mem is set, else from r.
template <class C>
void readBodyImpl(std::int64_t n, C& out, bool memory, const std::uint8_t* mem, std::size_t memLen,
                  std::size_t& memPos, io::ByteScanner* r, std::int64_t& offset,
                  void (*raiseSyntax)(std::int64_t, Error)) {
  out.clear();
  const std::size_t want = static_cast<std::size_t>(n);
  std::size_t got = 0;
  Error err;
  if (memory) {
    // The declared length is checked against what remains before anything is allocated.
    got = std::min(want, memLen - memPos);
    if (got) appendBytes(out, mem + memPos, got);
    memPos += got;
    if (got < want) err = io::ErrUnexpectedEOF();
  } else {
    // Grow with what actually arrives rather than trusting the declared length.
    constexpr std::size_t kStep = 64 * 1024;
    while (got < want) {
      const std::size_t chunk = std::min(kStep, want - got);
      out.resize(got + chunk);
      io::IoResult res = io::ReadFull(
          *r, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()) + got, chunk));
      got += res.n;
      if (res.err) {
        out.resize(got);
        err = (res.err == io::ErrEOF() || res.err == io::ErrUnexpectedEOF())
                  ? io::ErrUnexpectedEOF()
                  : res.err;
        break;
      }
    }
  }
  // Offset moves past the bytes that did arrive before an error is raised, so the error points to
  // where the data ended.
  offset += static_cast<std::int64_t>(got);
  if (!err) return;
  if (got == 0 && err == io::ErrUnexpectedEOF()) raiseSyntax(offset, err);
  raiseSyntax(offset, ostrim::Errorf("unexpected I/O error: %w", err));
}

}  // namespace

void Decoder::readBody(std::int64_t n, std::string& out) {
  readBodyImpl(n, out, memory_, mem_, memLen_, memPos_, r_, Offset,
               &Decoder::raiseSyntax);
  // The last bytes consumed are body text now, so unreadByte must not step back into them.
  canUnread_ = false;
}

void Decoder::readBody(std::int64_t n, std::vector<std::uint8_t>& out) {
  readBodyImpl(n, out, memory_, mem_, memLen_, memPos_, r_, Offset,
               &Decoder::raiseSyntax);
  canUnread_ = false;
}

// An empty result stands for the end marker "e", which has been consumed; the list and dict loops
// stop on it.
std::optional<Value> Decoder::parseValueInterface() {
  std::uint8_t b = 0;
  if (Error err = readByteRaw(b)) raise(err);
  ++Offset;
  const std::int64_t start = Offset - 1;
  switch (b) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      buf_.clear();
      buf_.push_back(static_cast<char>(b));
      return parseStringInterface(start);
    case 'd':
      return parseDictInterface(start);
    case 'e':
      return std::nullopt;
    case 'i':
      return parseIntInterface(start);
    case 'l':
      return parseListInterface(start);
    default:
      raiseUnknownType(start, b);
  }
}

Value Decoder::parseIntInterface(std::int64_t start) {
  buf_.clear();
  readUntil('e');
  struct Clear {
    std::string& b;
    ~Clear() { b.clear(); }
  } clear{buf_};
  if (Error err = checkLeadingDigit()) raise(err);
  const detail::IntParse p = detail::parseInt64(buf_);
  if (!p.err) return Value(p.value);
  if (!p.outOfRange) raiseSyntax(start, p.err);
  // Syntax was accepted, so the text is canonical decimal digits with an optional '-'.
  for (std::size_t i = buf_[0] == '-' ? 1 : 0; i < buf_.size(); ++i) {
    // parseUint64 stops at the overflow, so a bad character later in the text has not been seen
    // until this loop.
    if (buf_[i] < '0' || buf_[i] > '9') raiseSyntax(start, ostrim::NewError("failed to parse integer"));
  }
  return Value(BigInt(buf_));
}

Value Decoder::parseStringInterface(std::int64_t start) {
  std::int64_t n = 0;
  if (Outcome len = parseStringLength(start, n); len.err) raise(len.err);
  std::string out;
  if (memory_) {
    const std::size_t avail = std::min(static_cast<std::size_t>(n), memLen_ - memPos_);
    out.assign(reinterpret_cast<const char*>(mem_ + memPos_), avail);
    memPos_ += avail;
  } else {
    // Collect what arrives, in steps, so that neither the declared length nor a fixed-size copy
    // buffer costs anything up front: most strings are short.
    constexpr std::size_t kStep = 64 * 1024;
    const auto want = static_cast<std::size_t>(n);
    // Counts empty reads over the whole string, not just those in a row.
    int empty = 0;
    while (out.size() < want) {
      const std::size_t at = out.size();
      out.resize(at + std::min(kStep, want - at));
      const io::IoResult got = r_->Read(
          std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()) + at, out.size() - at));
      out.resize(at + got.n);
      if (got.err) {
        if (got.err == io::ErrEOF()) break;
        raise(got.err);
      }
      if (got.n == 0 && ++empty >= 100) raise(io::ErrNoProgress());
    }
  }
  canUnread_ = false;
  Offset += static_cast<std::int64_t>(out.size());
  if (static_cast<std::int64_t>(out.size()) < n) {
    raise(ostrim::Errorf("read %v bytes expected %v", out.size(), n));
  }
  return Value(std::move(out));
}

Value Decoder::parseListInterface(std::int64_t start) {
  enter(start);
  Value::List list;
  while (std::optional<Value> v = parseValueInterface()) list.push_back(std::move(*v));
  leave();
  return Value(std::move(list));
}

Value Decoder::parseDictInterface(std::int64_t start) {
  enter(start);
  Value::Dict dict;
  for (;;) {
    const std::int64_t keyStart = Offset;
    std::optional<Value> key = parseValueInterface();
    if (!key) break;
    // k points into key, which therefore has to outlive the insertion below.
    const std::string* k = key->AsString();
    if (k == nullptr) raiseSyntax(Offset, ostrim::NewError("non-string key in a dict"));
    // Strictly rising order also refuses duplicates: after "b", both "a" and "b" raise. It is also
    // what makes the end of the dict the right insertion hint below.
    if (!dict.empty() && !(*k > dict.rbegin()->first)) {
      raiseSyntax(keyStart,
                  ostrim::Errorf("dict keys unsorted: %q <= %q", *k, dict.rbegin()->first));
    }
    const std::int64_t valueStart = Offset;
    std::optional<Value> value = parseValueInterface();
    if (!value) {
      raiseSyntax(valueStart, ostrim::Errorf("dict elem missing value [key=%v]", *k));
    }
    dict.emplace_hint(dict.end(), *k, std::move(*value));
  }
  leave();
  return Value(std::move(dict));
}

// Expects the opening byte to have been read already; discards values up to and including the
// closing "e".
void Decoder::drainContainer() {
  while (parseValueInterface()) {
  }
}

// Steps over one value without building it. Stream mode copies the consumed bytes to buf_; memory
// mode leaves buf_ as it was, since captureOneValue can point into the input. Only the structure
// is checked, not the text of integers or the order of dict keys. False means that the next byte
// is an "e", which stays unread.
bool Decoder::readOneValue() {
  std::uint8_t b = 0;
  if (Error err = readByteRaw(b)) raise(err);
  if (b == 'e') {
    // The "e" belongs to the enclosing container, so it goes back; Offset has not counted it yet.
    if (memory_) {
      --memPos_;
      canUnread_ = false;
    } else if (Error err = r_->UnreadByte()) {
      raise(err);
    }
    return false;
  }
  ++Offset;
  const std::int64_t start = Offset - 1;
  if (!memory_) buf_.push_back(static_cast<char>(b));
  switch (b) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      std::string_view digits;
      std::string lengthText;
      if (memory_) {
        // memPos_ is already past the first digit. For "12:ab" at position 0, first is 0,
        // readUntil leaves memPos_ at 3, and digits takes 3 - 1 - 0 = 2 characters, "12".
        const std::size_t first = memPos_ - 1;
        const std::size_t saved = buf_.size();
        readUntil(':');
        buf_.resize(saved);
        digits = std::string_view(reinterpret_cast<const char*>(mem_ + first), memPos_ - 1 - first);
      } else {
        const std::size_t first = buf_.size() - 1;
        readUntil(':');
        lengthText = buf_.substr(first);
        digits = lengthText;
      }
      const detail::IntParse p = detail::parseInt64(digits);
      if (p.err) raiseSyntax(Offset - 1, p.err);
      // readUntil drops the delimiter, but the captured bytes must contain it.
      if (!memory_) buf_.push_back(':');
      const std::int64_t n = p.value;
      std::size_t copied = 0;
      Error err;
      if (memory_) {
        copied = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n), memLen_ - memPos_));
        memPos_ += copied;
        if (static_cast<std::int64_t>(copied) < n) err = io::ErrEOF();
      } else {
        constexpr std::size_t kStep = 64 * 1024;
        while (static_cast<std::int64_t>(copied) < n) {
          const std::size_t chunk =
              static_cast<std::size_t>(std::min<std::int64_t>(kStep, n - static_cast<std::int64_t>(copied)));
          const std::size_t at = buf_.size();
          buf_.resize(at + chunk);
          io::IoResult res = io::ReadFull(
              *r_, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf_.data()) + at, chunk));
          copied += res.n;
          if (res.err) {
            buf_.resize(at + res.n);
            err = (res.err == io::ErrUnexpectedEOF()) ? io::ErrEOF() : res.err;
            break;
          }
        }
      }
      canUnread_ = false;
      if (err) {
        const std::int64_t at = Offset + static_cast<std::int64_t>(copied);
        if (err == io::ErrEOF()) raiseSyntax(at, io::ErrUnexpectedEOF());
        raiseSyntax(at, ostrim::Errorf("unexpected I/O error: %w", err));
      }
      Offset += static_cast<std::int64_t>(copied);
      return true;
    }
    case 'd':
    case 'l': {
      enter(start);
      while (readOneValue()) {
      }
      // The loop stops only at an "e" that was put back, so this reads that closing byte and
      // counts it in Offset.
      const std::uint8_t end = readByte();
      if (!memory_) buf_.push_back(static_cast<char>(end));
      leave();
      return true;
    }
    case 'i': {
      if (memory_) {
        const std::size_t saved = buf_.size();
        readUntil('e');
        buf_.resize(saved);
      } else {
        readUntil('e');
        buf_.push_back('e');
      }
      return true;
    }
    default:
      raiseUnknownType(start, b);
  }
}

// The span borrows its bytes: in memory mode from the input, in stream mode from buf_, which the
// next number or capture overwrites, so a caller that keeps them must copy them first. When an "e"
// comes instead of a value, got is false and the span is empty.
std::span<const std::uint8_t> Decoder::captureOneValue(bool& got) {
  buf_.clear();
  const std::size_t begin = memPos_;
  got = readOneValue();
  if (!got) return {};
  if (memory_) return std::span<const std::uint8_t>(mem_ + begin, memPos_ - begin);
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buf_.data()),
                                       buf_.size());
}

}  // namespace torrent::bencode
