#pragma once
// A sequence that is either absent or present, like a list in a bencoded document: a decoded "le"
// is present and is written back under "omitempty", an absent sequence is left out. A
// std::vector alone cannot tell the two apart, so re-encoding a document would drop its empty
// lists and change its bytes and its hash.

#include <utility>
#include <vector>

namespace torrent::bencode {

template <class T>
class Seq : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  Seq() = default;

  // Absent: never made present and holding nothing.
  bool IsAbsent() const { return !present_ && this->empty(); }
  // Makes the sequence present even while it is empty (the decoder does this for every list).
  void SetPresent() { present_ = true; }
  bool IsEmptyForBencode() const { return IsAbsent(); }

  friend bool operator==(const Seq& a, const Seq& b) {
    return a.IsAbsent() == b.IsAbsent() &&
           static_cast<const std::vector<T>&>(a) == static_cast<const std::vector<T>&>(b);
  }

 private:
  bool present_ = false;
};

}  // namespace torrent::bencode
