#pragma once
// Suffix arrays by induced sorting (SA-IS), the Burrows-Wheeler transform built the same way, and
// the LCP array over the segment compressor's two-byte cells. Plain functions over the caller's
// arrays: nothing is kept between calls, and calls on different arrays may run concurrently.
//
// Suffixes compare symbol by symbol as unsigned values; a suffix that is a proper prefix of
// another sorts first.

#include <cstdint>

namespace ostrim::seg::sais {

// Results besides success (0) and the BWT's primary index.
inline constexpr int kErrArgument = -1;  // a null array, a negative length, a bad alphabet or symbol
inline constexpr int kErrNoMemory = -2;  // bucket memory could not be had

// The suffix array of the n-byte text T into SA (n entries). 0 on success.
int suffix_array_bytes(const std::uint8_t* T, std::int32_t* SA, std::int32_t n);

// The suffix array of the n-symbol text T over the alphabet 0..k-1. A symbol outside the alphabet
// is refused with kErrArgument before anything is written.
int suffix_array_ints(const std::int32_t* T, std::int32_t* SA, std::int32_t n, std::int32_t k);

// The Burrows-Wheeler transform of T followed by a unique smallest end marker, with the marker's
// own symbol left out: U gets n symbols, A (n entries) is work space. Returns the marker's row in
// the (n+1)-row transform, n itself for n <= 1, or a negative error.
int bwt_bytes(const std::uint8_t* T, std::uint8_t* U, std::int32_t* A, std::int32_t n);
int bwt_ints(const std::int32_t* T, std::int32_t* U, std::int32_t* A, std::int32_t n,
             std::int32_t k);

// LCP over cells: T holds n cells of (flag, symbol) bytes, SA (saLen entries) is the suffix array
// of those 2n bytes. FTR (n) gets the cell-aligned suffixes in order, as cell indexes; INV (n) its
// inverse; LCP[r] (r < n-1) the number of leading cells that FTR[r] and FTR[r+1] share, where a
// cell whose flag is zero matches nothing. LCP[n-1] is not written.
// Returns 0, or kErrArgument when the arrays do not fit together: a null array, an entry outside
// 0..2n-1, or cell-aligned entries that are not each cell exactly once. On that error the outputs
// hold unspecified values but nothing outside them has been written.
int lcp_from_sa(const std::uint8_t* T, const std::int32_t* SA, std::int32_t* LCP,
                std::int32_t* FTR, std::int32_t* INV, std::int32_t saLen, std::int32_t n);

namespace detail {

// Which sort of the LMS substrings every level of the recursion uses. The entry points above
// choose by size (the second, which names without comparing symbols, needs a text below 2^30 and
// at least two symbols per alphabet letter); tests force each one on the same texts.
enum class LmsSort { kChosen, kFirst, kSecond };

int suffix_array_bytes(const std::uint8_t* T, std::int32_t* SA, std::int32_t n, LmsSort sort);
int suffix_array_ints(const std::int32_t* T, std::int32_t* SA, std::int32_t n, std::int32_t k,
                      LmsSort sort);

}  // namespace detail

}  // namespace ostrim::seg::sais
