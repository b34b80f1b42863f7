#pragma once
// A compressed bitmap of unsigned 32-bit integers whose members are presented as values of T
// (request indexes, piece indexes). Values are converted to 32 bits on the way in and back on
// the way out.

#include <roaring/roaring.h>

#include <concepts>
#include <cstdint>
#include <new>
#include <utility>

namespace torrent::typed_roaring {

template <class T>
concept BitmapValue = std::integral<T> && sizeof(T) >= sizeof(std::uint32_t);

template <BitmapValue T>
class Iterator;

template <BitmapValue T>
class Bitmap {
 public:
  Bitmap() : bm_(roaring_bitmap_create()) {
    if (!bm_) throw std::bad_alloc();
  }
  ~Bitmap() {
    if (bm_) roaring_bitmap_free(bm_);
  }
  Bitmap(const Bitmap& o) : bm_(roaring_bitmap_copy(o.bm_)) {
    if (!bm_) throw std::bad_alloc();
  }
  Bitmap& operator=(const Bitmap& o) {
    if (this != &o && !roaring_bitmap_overwrite(bm_, o.bm_)) throw std::bad_alloc();
    return *this;
  }
  Bitmap(Bitmap&& o) noexcept : bm_(std::exchange(o.bm_, roaring_bitmap_create())) {}
  Bitmap& operator=(Bitmap&& o) noexcept {
    std::swap(bm_, o.bm_);
    return *this;
  }

  bool Contains(T v) const { return roaring_bitmap_contains(bm_, to32(v)); }
  void Add(T v) { roaring_bitmap_add(bm_, to32(v)); }
  void Remove(T v) { roaring_bitmap_remove(bm_, to32(v)); }
  // True when v was not a member.
  bool CheckedAdd(T v) { return roaring_bitmap_add_checked(bm_, to32(v)); }
  // True when v was a member.
  bool CheckedRemove(T v) { return roaring_bitmap_remove_checked(bm_, to32(v)); }
  // Members less than or equal to v.
  std::uint64_t Rank(T v) const { return roaring_bitmap_rank(bm_, to32(v)); }
  // Removes every value in [lo, hi).
  void RemoveRange(std::uint64_t lo, std::uint64_t hi) { roaring_bitmap_remove_range(bm_, lo, hi); }
  Bitmap Clone() const { return *this; }
  // Members in ascending order until f gives false.
  template <class F>
  void Iterate(F&& f) const {
    roaring_uint32_iterator_t it;
    roaring_init_iterator(bm_, &it);
    while (it.has_value) {
      if (!f(static_cast<T>(it.current_value))) return;
      roaring_advance_uint32_iterator(&it);
    }
  }
  // A fresh, uninitialised iterator to keep and initialise later.
  Iterator<T> IteratorType() const { return Iterator<T>(); }

  std::uint64_t GetCardinality() const { return roaring_bitmap_get_cardinality(bm_); }
  bool IsEmpty() const { return roaring_bitmap_is_empty(bm_); }
  void Clear() { roaring_bitmap_clear(bm_); }
  // Removes the members of o.
  void AndNot(const Bitmap& o) { roaring_bitmap_andnot_inplace(bm_, o.bm_); }

  const roaring_bitmap_t* raw() const { return bm_; }

 private:
  static std::uint32_t to32(T v) { return static_cast<std::uint32_t>(v); }
  roaring_bitmap_t* bm_;
};

// Ascending iteration over a bitmap that must not change meanwhile; reusable across bitmaps.
template <BitmapValue T>
class Iterator {
 public:
  // Positions the iterator before the first member of bm.
  void Initialize(const Bitmap<T>& bm) { roaring_init_iterator(bm.raw(), &it_); }
  // Skips to the first member not below v.
  void AdvanceIfNeeded(T v) {
    const auto v32 = static_cast<std::uint32_t>(v);
    if (it_.has_value && it_.current_value < v32) roaring_move_uint32_iterator_equalorlarger(&it_, v32);
  }
  bool HasNext() const { return it_.has_value; }
  T Next() {
    const T v = static_cast<T>(it_.current_value);
    roaring_advance_uint32_iterator(&it_);
    return v;
  }

 private:
  roaring_uint32_iterator_t it_{};
};

}  // namespace torrent::typed_roaring
