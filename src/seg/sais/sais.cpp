// SA-IS: LMS positions are sorted by induced sorting, named, and when names repeat the reduced
// string of names is sorted recursively inside the suffix array's own free space; the sorted LMS
// suffixes then induce the order of all suffixes (or, for the BWT, the preceding symbols).
//
// Slot markings while inducing: a positive entry is a suffix whose predecessor the current pass
// still has to place; a complemented (negative) entry is one the current pass must leave alone.
// Types (S/L) are never stored: they follow from comparing neighbouring symbols.

#include "seg/sais/sais.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ostrim::seg::sais {
namespace {

using idx = std::int32_t;

// How far ahead of a scan memory is asked for (see prefetchAhead).
constexpr idx kAhead = 32;

// These checks stay in every build type: a broken invariant here means the next write would land
// outside the caller's arrays.
[[noreturn]] void checkFailed(const char* cond, unsigned line, const char* func) {
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", __FILE_NAME__, line, func, cond);
  std::abort();
}
#define SAIS_CHECK(cond) ((cond) ? static_cast<void>(0) : checkFailed(#cond, __LINE__, __func__))

// Symbols are read through T in every function below; bytes widen to 0..255.
#define chr(i) static_cast<idx>(T[i])

struct FreeDeleter {
  void operator()(idx* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<idx[], FreeDeleter>;

Buffer allocate(idx k) {
  return Buffer(static_cast<idx*>(std::malloc(sizeof(idx) * static_cast<std::size_t>(k))));
}

// Bucket-memory choices of one sais_main call.
enum Flags : unsigned {
  kOwnC = 1,        // C allocated (small alphabet)
  kOwnB = 2,        // B allocated on its own
  kOwnShared = 4,   // one allocated array serves as both C and B
  kRecount = 8,     // C's content may be lost: count again before each use
  kOwnD = 16,       // D allocated
  kSharedD = 32,    // D in the free space, just below B
};

// The second LMS sort marks entries by adding n to them, so texts must leave room for 2n.
constexpr idx kMaxMarkedLength = 0x3fffffff;

template <class Sym>
void count_symbols(const Sym* T, idx* C, idx n, idx k) {
  std::fill(C, C + k, 0);
  if constexpr (sizeof(Sym) > 1) {
    for (idx i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(C + chr(i + kAhead), 1);
      ++C[chr(i)];
    }
  } else {
    for (idx i = 0; i < n; ++i) ++C[chr(i)];
  }
}

// end: B[c] is one past bucket c's last slot; otherwise its first slot.
void bucket_bounds(const idx* C, idx* B, idx k, bool end) {
  idx sum = 0;
  if (end) {
    for (idx i = 0; i < k; ++i) {
      sum += C[i];
      B[i] = sum;
    }
  } else {
    for (idx i = 0; i < k; ++i) {
      const idx c = C[i];
      B[i] = sum;
      sum += c;
    }
  }
}

// The suffix an inducing pass will meet at SA[at], or 0 when there is none (out of range, an empty
// slot, or a complemented entry). Marked entries (second LMS sort) carry +n.
template <bool kMarked>
[[gnu::always_inline]] inline idx upcoming(const idx* SA, idx at, idx n) {
  if (at < 0 || at >= n) return 0;
  const idx q = SA[at];
  return kMarked && n <= q ? q - n : q;
}

// The inducing passes read, for each entry, the symbols before its suffix and, with a large
// alphabet, that symbol's bucket bound and the slot it points at, all at random places. Each is
// asked for ahead of the scan (step: +1 or -1), the dependent ones nearer. Always inlined: as a
// call of its own GCC finds it free of effects and drops it, prefetches and all.
template <bool kMarked, class Sym>
[[gnu::always_inline]] inline void prefetchAhead(const Sym* T, const idx* SA, const idx* B, idx i,
                                                 idx step, idx n) {
  const idx far = upcoming<kMarked>(SA, i + step * kAhead, n);
  if (1 < far) __builtin_prefetch(T + (far - 2));
  if constexpr (sizeof(Sym) > 1) {
    const idx mid = upcoming<kMarked>(SA, i + step * (kAhead / 2), n);
    if (0 < mid) __builtin_prefetch(B + T[mid - 1]);
    const idx near = upcoming<kMarked>(SA, i + step * (kAhead / 4), n);
    if (0 < near) __builtin_prefetch(SA + B[T[near - 1]], 1);
  }
}

// Calls visit(p) for every LMS position p, from right to left.
template <class Sym, class Visit>
void forEachLMS(const Sym* T, idx n, Visit visit) {
  idx i = n - 1;
  idx c0 = chr(i);
  idx c1;
  // The last position is L-type; walk its L run.
  do {
    c1 = c0;
  } while (0 <= --i && (c0 = chr(i)) >= c1);
  while (0 <= i) {
    // i is S-type: walk the S run.
    do {
      c1 = c0;
    } while (0 <= --i && (c0 = chr(i)) <= c1);
    if (i < 0) break;
    visit(i + 1);
    do {
      c1 = c0;
    } while (0 <= --i && (c0 = chr(i)) >= c1);
  }
}

// Sorts the LMS substrings. On entry the LMS positions sit at the ends of their buckets; on exit
// the sorted LMS positions are the entries below -1 (complemented), everything else is 0 or -1.
template <class Sym>
void LMSsort1(const Sym* T, idx* SA, idx* C, idx* B, idx n, idx k) {
  // L-type suffixes, left to right from bucket starts. Entries kept afterwards: L-type suffixes
  // whose predecessor is S-type, which seed the next pass.
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, false);
  idx j = n - 1;
  idx c1 = chr(j);
  idx* b = SA + B[c1];
  *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
  for (idx i = 0; i < n; ++i) {
    prefetchAhead<false>(T, SA, B, i, 1, n);
    j = SA[i];
    if (0 < j) {
      --j;
      SAIS_CHECK(chr(j) >= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK(i < (b - SA));
      *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
      SA[i] = 0;
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
  // S-type suffixes, right to left from bucket ends. LMS positions stay complemented.
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, true);
  c1 = 0;
  b = SA + B[c1];
  for (idx i = n - 1; 0 <= i; --i) {
    prefetchAhead<false>(T, SA, B, i, -1, n);
    j = SA[i];
    if (0 < j) {
      --j;
      SAIS_CHECK(chr(j) <= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK((b - SA) <= i);
      *--b = (0 < j && chr(j - 1) > c1) ? ~j : j;
      SA[i] = 0;
    }
  }
}

// Gathers the m sorted LMS positions into SA[0..m) and names them: equal LMS substrings get equal
// names, numbered from 1 in sorted order and stored at SA[m + p/2]. Returns the number of names.
template <class Sym>
idx LMSpostproc1(const Sym* T, idx* SA, idx n, idx m) {
  idx found = 0;
  for (idx i = 0; found < m; ++i) {
    SAIS_CHECK(i < n);
    const idx p = SA[i];
    if (p < -1) SA[found++] = ~p;
  }
  std::fill(SA + m, SA + n, 0);

  // The length of each LMS substring, up to and including the next LMS position; the last one
  // runs into the end marker, which makes it unlike every other.
  idx next = n;
  forEachLMS(T, n, [&](idx p) {
    SA[m + (p >> 1)] = next - p + 1;
    next = p;
  });

  idx name = 0;
  idx prev = n;
  idx prevLen = 0;
  for (idx i = 0; i < m; ++i) {
    if (i + kAhead < m) {
      const idx ahead = SA[i + kAhead];
      __builtin_prefetch(SA + m + (ahead >> 1), 1);
      __builtin_prefetch(T + ahead);
    }
    const idx p = SA[i];
    const idx len = SA[m + (p >> 1)];
    bool differs = true;
    // 64-bit sums: the substring that runs into the end marker reaches n + 1.
    const std::int64_t end = static_cast<std::int64_t>(p) + len;
    const std::int64_t prevEnd = static_cast<std::int64_t>(prev) + len;
    if (len == prevLen && end <= n && prevEnd <= n) {
      idx d = 0;
      while (d < len && chr(p + d) == chr(prev + d)) ++d;
      differs = d != len;
    }
    if (differs) {
      ++name;
      prev = p;
      prevLen = len;
    }
    SA[m + (p >> 1)] = name;
  }
  return name;
}

// As LMSsort1, but the passes also mark, by adding n to an entry, the first entry of every group
// of equal LMS prefixes, so that naming needs no symbol comparisons. Scanning carries d, the number
// of groups begun so far; D[2c + type bit] keeps the d under which bucket c last received an entry
// of that type bit, and an entry placed under another d than its bucket neighbour begins a group.
// On entry the LMS positions sit at their bucket ends with the first of each bucket marked; on exit
// the sorted LMS positions are complemented, each still marked when it ends a group (the passes
// right to left mark the other end), and every other entry is 0. Suffix 0 starts no LMS
// substring, so the passes never place it.
template <class Sym>
void LMSsort2(const Sym* T, idx* SA, const idx* C, idx* B, idx* D, idx n, idx k) {
  SAIS_CHECK(C != B);
  // L-type suffixes, left to right from bucket starts. The type bit is whether the predecessor is
  // S-type: those entries are complemented, skipped here and kept to seed the next pass.
  bucket_bounds(C, B, k, false);
  idx j = n - 1;
  idx c1 = chr(j);
  idx* b = SA + B[c1];
  // The last suffix runs into the end marker, which makes it a group of its own.
  *b++ = (chr(j - 1) < c1) ? ~(j + n) : (j + n);
  idx d = 0;
  for (idx i = 0; i < n; ++i) {
    prefetchAhead<true>(T, SA, B, i, 1, n);
    j = SA[i];
    if (0 < j) {
      SA[i] = 0;
      if (n <= j) {
        ++d;
        j -= n;
      }
      if (--j == 0) continue;
      SAIS_CHECK(chr(j) >= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK(i < (b - SA));
      const idx t = (c0 << 1) | (chr(j - 1) < c0);
      if (D[t] != d) {
        D[t] = d;
        j += n;
      }
      *b++ = (t & 1) ? ~j : j;
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
  // What is left are the seeds of the next pass, grouped among themselves; that pass meets each
  // group from its far end, so the mark moves from the first entry of a group to its last.
  for (idx i = n - 1; 0 <= i; --i) {
    if (0 < SA[i] && SA[i] < n) {
      SA[i] += n;
      idx first = i - 1;
      while (SA[first] < n) {
        --first;
        SAIS_CHECK(0 <= first);
      }
      SA[first] -= n;
      i = first;
    }
  }
  // S-type suffixes, right to left from bucket ends; the type bit is whether the suffix is LMS.
  bucket_bounds(C, B, k, true);
  ++d;
  c1 = 0;
  b = SA + B[c1];
  for (idx i = n - 1; 0 <= i; --i) {
    prefetchAhead<true>(T, SA, B, i, -1, n);
    j = SA[i];
    if (0 < j) {
      SA[i] = 0;
      if (n <= j) {
        ++d;
        j -= n;
      }
      if (--j == 0) continue;
      SAIS_CHECK(chr(j) <= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK((b - SA) <= i);
      const idx t = (c0 << 1) | (chr(j - 1) > c0);
      if (D[t] != d) {
        D[t] = d;
        j += n;
      }
      *--b = (t & 1) ? ~j : j;
    }
  }
}

// LMSpostproc1's result from LMSsort2's marks: the m sorted LMS positions gathered into SA[0..m)
// and, when names repeat, named at SA[m + p/2]. Returns the number of names.
inline idx LMSpostproc2(idx* SA, idx n, idx m) {
  idx name = 0;
  idx i = 0;
  idx j;
  for (; (j = SA[i]) < 0; ++i) {
    j = ~j;
    if (n <= j) ++name;
    SA[i] = j;
    SAIS_CHECK((i + 1) < n);
  }
  if (i < m) {
    for (idx found = i++;; ++i) {
      SAIS_CHECK(i < n);
      if ((j = SA[i]) < 0) {
        j = ~j;
        if (n <= j) ++name;
        SA[found++] = j;
        SA[i] = 0;
        if (found == m) break;
      }
    }
  }
  if (name < m) {
    // Each group is marked at its last entry: names count down from there.
    idx current = name + 1;
    for (i = m - 1; 0 <= i; --i) {
      if (kAhead <= i) {
        const idx ahead = SA[i - kAhead];
        __builtin_prefetch(SA + m + ((n <= ahead ? ahead - n : ahead) >> 1), 1);
      }
      if (n <= (j = SA[i])) {
        j -= n;
        --current;
      }
      SA[m + (j >> 1)] = current;
    }
  } else {
    for (i = 0; i < m; ++i) {
      if (n <= SA[i]) SA[i] -= n;
    }
  }
  return name;
}

// The final passes: from the sorted LMS suffixes at their bucket ends to the whole suffix array.
template <class Sym>
void induceSA(const Sym* T, idx* SA, idx* C, idx* B, idx n, idx k) {
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, false);
  idx j = n - 1;
  idx c1 = chr(j);
  idx* b = SA + B[c1];
  *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
  for (idx i = 0; i < n; ++i) {
    prefetchAhead<false>(T, SA, B, i, 1, n);
    j = SA[i];
    if (0 < j) {
      SA[i] = ~j;
      --j;
      SAIS_CHECK(chr(j) >= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK(i < (b - SA));
      *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, true);
  c1 = 0;
  b = SA + B[c1];
  for (idx i = n - 1; 0 <= i; --i) {
    prefetchAhead<false>(T, SA, B, i, -1, n);
    j = SA[i];
    if (0 < j) {
      --j;
      SAIS_CHECK(chr(j) <= chr(j + 1));
      const idx c0 = chr(j);
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK((b - SA) <= i);
      *--b = (0 < j && chr(j - 1) > c1) ? ~j : j;
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
}

// As induceSA, but each slot ends holding the symbol before its suffix; returns the slot of the
// suffix at position 0, whose content is left unspecified.
template <class Sym>
idx computeBWT(const Sym* T, idx* SA, idx* C, idx* B, idx n, idx k) {
  idx pidx = -1;
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, false);
  idx j = n - 1;
  idx c1 = chr(j);
  idx* b = SA + B[c1];
  // Entries: p (place p-1 in this pass), ~p (p-1 is S-type: place it in the next pass),
  // ~symbol (finished), and 0 for the slot of position 0.
  *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
  for (idx i = 0; i < n; ++i) {
    prefetchAhead<false>(T, SA, B, i, 1, n);
    j = SA[i];
    if (0 < j) {
      --j;
      SAIS_CHECK(chr(j) >= chr(j + 1));
      const idx c0 = chr(j);
      SA[i] = ~c0;
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK(i < (b - SA));
      if (j == 0) pidx = static_cast<idx>(b - SA);
      *b++ = (0 < j && chr(j - 1) < c1) ? ~j : j;
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, true);
  c1 = 0;
  b = SA + B[c1];
  for (idx i = n - 1; 0 <= i; --i) {
    prefetchAhead<false>(T, SA, B, i, -1, n);
    j = SA[i];
    if (0 < j) {
      --j;
      SAIS_CHECK(chr(j) <= chr(j + 1));
      const idx c0 = chr(j);
      SA[i] = c0;
      if (c0 != c1) {
        B[c1] = static_cast<idx>(b - SA);
        b = SA + B[c1 = c0];
      }
      SAIS_CHECK((b - SA) <= i);
      --b;
      if (j == 0) {
        pidx = static_cast<idx>(b - SA);
        *b = 0;
      } else if (chr(j - 1) > c1) {
        *b = ~chr(j - 1);  // the predecessor is L-type and already placed: finished
      } else {
        *b = j;
      }
    } else if (j < 0) {
      SA[i] = ~j;
    }
  }
  return pidx;
}

template <class Sym>
int sais_main(const Sym* T, idx* SA, idx fs, idx n, idx k, bool bwt, detail::LmsSort sort) {
  SAIS_CHECK((T != NULL) && (SA != NULL));
  SAIS_CHECK((0 <= fs) && (0 < n) && (1 <= k));

  Buffer ownC;  // C, or the array shared by C and B
  Buffer ownB;
  idx* C = nullptr;
  idx* B = nullptr;
  unsigned flags = 0;
  if (k <= 256) {
    if (!(ownC = allocate(k))) return kErrNoMemory;
    C = ownC.get();
    flags = kOwnC;
    if (k <= fs) {
      B = SA + (n + fs - k);
    } else {
      if (!(ownB = allocate(k))) return kErrNoMemory;
      B = ownB.get();
      flags |= kOwnB;
    }
  } else if (k <= fs) {
    C = SA + (n + fs - k);
    if (k <= fs - k) {
      B = C - k;
    } else if (k <= 1024) {
      if (!(ownB = allocate(k))) return kErrNoMemory;
      B = ownB.get();
      flags = kOwnB;
    } else {
      B = C;
      flags = kRecount;
    }
  } else {
    if (!(ownC = allocate(k))) return kErrNoMemory;
    C = B = ownC.get();
    flags = kOwnShared | kRecount;
  }
  // The second LMS sort needs C and B apart and room for D. 64-bit sums: k may be near 2^31.
  const std::int64_t k64 = k, fs64 = fs;
  const bool markable = n <= kMaxMarkedLength;
  if (sort == detail::LmsSort::kChosen ? markable && n / k >= 2
                                       : sort == detail::LmsSort::kSecond && markable) {
    if (flags & kOwnC) {
      flags |= (2 * k64 <= fs64 - k64) ? kSharedD : kOwnD;
    } else if (flags == 0 && 2 * k64 <= fs64 - 2 * k64) {
      flags |= kSharedD;
    } else if (sort == detail::LmsSort::kSecond && (flags & kRecount) == 0) {
      flags |= kOwnD;
    }
  }

  // Stage 1: the LMS substrings, sorted and named.
  count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, true);
  std::fill(SA, SA + n, 0);
  idx m = 0;
  idx last = 0;
  idx ahead = n - 1;  // the candidates from here leftwards have not had their bucket asked for
  forEachLMS(T, n, [&](idx p) {
    if constexpr (sizeof(Sym) > 1) {
      // With a large alphabet each placement misses the cache on its bucket bound: ask for those
      // of the candidates a little further left (an LMS symbol is below its left neighbour's).
      for (const idx to = std::max<idx>(p - kAhead, 1); ahead > to;) {
        --ahead;
        if (chr(ahead - 1) > chr(ahead)) __builtin_prefetch(B + chr(ahead), 1);
      }
    }
    SA[--B[chr(p)]] = p;
    last = p;
    ++m;
  });
  idx name = 0;
  if (m >= 2 && (flags & (kOwnD | kSharedD))) {
    Buffer ownD;
    idx* D;
    if (flags & kOwnD) {
      if (!(ownD = allocate(2 * k))) return kErrNoMemory;
      D = ownD.get();
    } else {
      D = B - 2 * k;
    }
    // All LMS positions of one bucket begin as one group.
    idx end = 0;
    for (idx c = 0; c < k; ++c) {
      end += C[c];
      if (B[c] != end) {
        SAIS_CHECK(SA[B[c]] != 0);
        SA[B[c]] += n;
      }
    }
    std::fill(D, D + 2 * k, 0);
    LMSsort2(T, SA, C, B, D, n, k);
    name = LMSpostproc2(SA, n, m);
  } else if (m >= 2) {
    LMSsort1(T, SA, C, B, n, k);
    name = LMSpostproc1(T, SA, n, m);
  } else if (m == 1) {
    std::fill(SA, SA + n, 0);
    SA[0] = last;
    name = 1;
  }

  // Stage 2: names repeat, so the order of the LMS suffixes comes from the reduced string.
  if (name < m) {
    idx newfs = (n + fs) - (m * 2);
    if ((flags & (kOwnC | kOwnShared | kRecount)) == 0) {
      // C lives at the end of the free space: keep it out of the recursion's way if that leaves
      // the recursion room enough, else count again afterwards.
      if ((k + name) <= newfs) {
        newfs -= k;
      } else {
        flags |= kRecount;
      }
    }
    SAIS_CHECK((n >> 1) <= (newfs + m));
    idx* RA = SA + m + newfs;
    for (idx i = m + (n >> 1) - 1, j = m + newfs + m - 1; m <= i; --i) {
      if (SA[i] != 0) SA[j--] = SA[i] - 1;
    }
    if (flags & kOwnShared) ownC.reset();
    if (flags & kOwnB) ownB.reset();
    if (sais_main<idx>(RA, SA, newfs, m, name, false, sort) != 0) return kErrNoMemory;
    // RA now holds the LMS positions in text order; the reduced suffix array indexes it.
    idx j = m - 1;
    forEachLMS(T, n, [&](idx p) { RA[j--] = p; });
    for (idx i = 0; i < m; ++i) {
      if (i + kAhead < m) __builtin_prefetch(RA + SA[i + kAhead]);
      SAIS_CHECK((0 <= SA[i]) && (SA[i] < m));
      SA[i] = RA[SA[i]];
    }
    if (flags & kOwnShared) {
      if (!(ownC = allocate(k))) return kErrNoMemory;
      C = B = ownC.get();
    }
    if (flags & kOwnB) {
      if (!(ownB = allocate(k))) return kErrNoMemory;
      B = ownB.get();
    }
  }

  // Stage 3: the sorted LMS suffixes to the ends of their buckets, then induce everything.
  if (flags & kRecount) count_symbols(T, C, n, k);
  if (m >= 1) {
    bucket_bounds(C, B, k, true);
    std::fill(SA + m, SA + n, 0);
    for (idx i = m - 1; 0 <= i; --i) {
      if (kAhead <= i) __builtin_prefetch(T + SA[i - kAhead]);
      if constexpr (sizeof(Sym) > 1) {
        // As in the inducing passes: the bucket bound, then the slot it points at.
        if (kAhead / 2 <= i) __builtin_prefetch(B + chr(SA[i - kAhead / 2]));
        if (kAhead / 4 <= i) __builtin_prefetch(SA + B[chr(SA[i - kAhead / 4])] - 1, 1);
      }
      const idx p = SA[i];
      SA[i] = 0;
      const idx slot = --B[chr(p)];
      SAIS_CHECK(i <= slot);
      SA[slot] = p;
    }
  }
  if (!bwt) {
    induceSA(T, SA, C, B, n, k);
    return 0;
  }
  const idx pidx = computeBWT(T, SA, C, B, n, k);
  SAIS_CHECK(0 <= pidx);
  return pidx;
}

#undef chr

template <class Sym>
bool symbolsInAlphabet(const Sym* T, idx n, idx k) {
  for (idx i = 0; i < n; ++i) {
    if (T[i] < 0 || T[i] >= k) return false;
  }
  return true;
}

template <class Sym>
int bwt(const Sym* T, Sym* U, idx* A, idx n, idx k) {
  if (n <= 1) {
    if (n == 1) U[0] = T[0];
    return n;
  }
  const int pidx = sais_main(T, A, 0, n, k, true, detail::LmsSort::kChosen);
  if (pidx < 0) return pidx;
  U[0] = T[n - 1];
  for (idx i = 0; i < pidx; ++i) U[i + 1] = static_cast<Sym>(A[i]);
  for (idx i = pidx + 1; i < n; ++i) U[i] = static_cast<Sym>(A[i]);
  return pidx + 1;
}

}  // namespace

int suffix_array_bytes(const std::uint8_t* T, std::int32_t* SA, std::int32_t n) {
  return detail::suffix_array_bytes(T, SA, n, detail::LmsSort::kChosen);
}

int suffix_array_ints(const std::int32_t* T, std::int32_t* SA, std::int32_t n, std::int32_t k) {
  return detail::suffix_array_ints(T, SA, n, k, detail::LmsSort::kChosen);
}

namespace detail {

int suffix_array_bytes(const std::uint8_t* T, std::int32_t* SA, std::int32_t n, LmsSort sort) {
  if (T == nullptr || SA == nullptr || n < 0) return kErrArgument;
  if (n <= 1) {
    if (n == 1) SA[0] = 0;
    return 0;
  }
  return sais_main(T, SA, 0, n, 256, false, sort);
}

int suffix_array_ints(const std::int32_t* T, std::int32_t* SA, std::int32_t n, std::int32_t k,
                      LmsSort sort) {
  if (T == nullptr || SA == nullptr || n < 0 || k <= 0) return kErrArgument;
  // Bucket arrays are indexed by symbol: one outside the alphabet would write out of bounds.
  if (!symbolsInAlphabet(T, n, k)) return kErrArgument;
  if (n <= 1) {
    if (n == 1) SA[0] = 0;
    return 0;
  }
  return sais_main(T, SA, 0, n, k, false, sort);
}

}  // namespace detail

int bwt_bytes(const std::uint8_t* T, std::uint8_t* U, std::int32_t* A, std::int32_t n) {
  if (T == nullptr || U == nullptr || A == nullptr || n < 0) return kErrArgument;
  return bwt(T, U, A, n, 256);
}

int bwt_ints(const std::int32_t* T, std::int32_t* U, std::int32_t* A, std::int32_t n,
             std::int32_t k) {
  if (T == nullptr || U == nullptr || A == nullptr || n < 0 || k <= 0) return kErrArgument;
  if (!symbolsInAlphabet(T, n, k)) return kErrArgument;
  return bwt(T, U, A, n, k);
}

}  // namespace ostrim::seg::sais
