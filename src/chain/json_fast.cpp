/*
 * Scans JSON text once, front to back, without building any values, to decide whether it can skip
 * the general validator. A Checker holds the text and one index that only moves forward; run()
 * reads a single value through value(), which hands strings, numbers, literals and member keys to
 * their own scanners. Each scanner leaves the index just past what it accepted. The first failure
 * ends the scan with the index wherever it stopped, so a Checker is good for one run.
 */
#include "chain/json_fast.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/utf8.h"

namespace ostrim::chain {

namespace {

class Checker {
 public:
  Checker(std::string_view data, int maxDepth) : s_(data), maxDepth_(maxDepth) {}

  bool run() {
    if (!value()) return false;
    space();
    // Anything but white space after the value fails: in "1 2" the index stops at 2 while the size
    // is 3.
    return i_ == s_.size();
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  void space() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }

  bool literal(std::string_view word) {
    // substr is cut short at the end of the text, so a truncated "tru" compares unequal instead of
    // reading past it.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool number() {
    if (at('-')) ++i_;
    // A leading zero ends the integer part. In "01" the scan stops before the 1, which the caller
    // then rejects as stray text.
    if (at('0')) {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Whether none of the 8 bytes is a control character, non-ASCII, '"' or '\\'.
  static bool plainWord(std::uint64_t x) {
    // Each test leaves a byte's top bit set on a match. For 0x1F, subtracting 0x20 wraps to 0xFF
    // and flags it; 0x20 gives 0 and passes. XOR turns a quote or backslash into a zero byte for
    // hasZero. A borrow can wrongly flag the byte above a match, but only when there is a real
    // match below it, so the answer for the whole word holds.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below20 = (x - ones * 0x20) & ~x & highs;
    return ((x & highs) | below20 | hasZero(x ^ (ones * '"')) | hasZero(x ^ (ones * '\\'))) == 0;
  }

  bool string() {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      // Long runs of plain text (hex code blobs) eight bytes at a time.
      while (i_ + 8 <= s_.size()) {
        std::uint64_t word;
        std::memcpy(&word, s_.data() + i_, sizeof word);
        // The index stays at the start of this word; the code below takes one character and the
        // loop then tries eight bytes again.
        if (!plainWord(word)) break;
        i_ += 8;
      }
      if (i_ >= s_.size()) break;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) return false;
        const char e = s_[i_ + 1];
        if (e == 'u') {
          if (i_ + 6 > s_.size()) return false;
          std::uint32_t r = 0;
          for (std::size_t k = 2; k < 6; ++k) {
            const int d = hexValue(s_[i_ + k]);
            if (d < 0) return false;
            // Four bits per digit: 00e9 builds up as 0, 0, 0xE, 0xE9.
            r = r << 4 | static_cast<std::uint32_t>(d);
          }
          if (r >= 0xD800 && r < 0xE000) return false;  // pairs and strays: the general path
          i_ += 6;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
            e != 't') {
          return false;
        }
        i_ += 2;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      const std::size_t n = utf8::SequenceLength(s_, i_);
      // Zero marks an invalid sequence; adding it would also leave the loop standing still.
      if (n == 0) return false;
      i_ += n;
    }
    return false;
  }

  // One value; containers are walked with an explicit stack of closing brackets.
  bool value() {
    std::vector<char> open;
    for (;;) {
      space();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        // Tested before the push: with a limit of 1, "[]" passes and "[[]]" fails.
        if (static_cast<int>(open.size()) >= maxDepth_) return false;
        open.push_back(c == '{' ? '}' : ']');
        ++i_;
        space();
        // Only a freshly opened container may close here. After a comma the outer loop demands a
        // value, so "[1,]" fails.
        if (at(open.back())) {
          ++i_;
          open.pop_back();
        } else {
          if (open.back() == '}' && !key()) return false;
          continue;  // the first element or member value
        }
      } else if (c == '"') {
        if (!string()) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return false;
      } else {
        return false;
      }
      // After a complete value: close containers or move to the next element.
      for (;;) {
        if (open.empty()) return true;
        space();
        if (at(',')) {
          ++i_;
          if (open.back() == '}' && !key()) return false;
          break;
        }
        // The bracket must match the innermost open container, so "[1}" fails.
        if (!at(open.back())) return false;
        ++i_;
        open.pop_back();
      }
    }
  }

  // A member key and its colon.
  bool key() {
    space();
    // The quote must be tested first, because string() skips one byte without looking at it.
    if (!at('"') || !string()) return false;
    space();
    if (!at(':')) return false;
    ++i_;
    return true;
  }

  std::string_view s_;
  int maxDepth_;
  std::size_t i_ = 0;
};

}  // namespace

bool isPlainWellFormedJson(std::string_view data, int maxDepth) {
  return Checker(data, maxDepth).run();
}

}  // namespace ostrim::chain
