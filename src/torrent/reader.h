#pragma once
// The one Reader: a position inside a byte range of a torrent, and the pieces it wants.

#include <atomic>
#include <memory>
#include <utility>

#include "torrent/torrent.h"

namespace torrent {

class reader final : public Reader {
 public:
  reader(std::shared_ptr<Torrent> t, std::int64_t offset, std::int64_t length);
  ~reader() override;

  Error Close() override;
  io::IoResult Read(std::span<std::uint8_t> buf) override;
  io::IoResult ReadContext(const ostrim::Context& ctx, std::span<std::uint8_t> buf) override;
  Result<std::int64_t> Seek(std::int64_t offset, int whence) override;
  void SetReadahead(std::int64_t n) override;
  void SetReadaheadFunc(ReadaheadFunc f) override;
  void SetResponsive() override;
  void SetNonResponsive();

  // Client lock held.
  std::pair<int, int> piecesUncached() const;
  void posChanged();
  std::int64_t available(std::int64_t pos, std::int64_t max) const;

  Result<std::int64_t> waitAvailable(const ostrim::Context& ctx, std::int64_t pos, std::int64_t wanted, bool wait);
  io::IoResult readOnceAt(const ostrim::Context& ctx, std::span<std::uint8_t> buf, std::int64_t pos);

  std::shared_ptr<Torrent> t;
  std::int64_t offset;
  std::int64_t length;
  ReadaheadFunc readaheadFunc;
  std::int64_t readahead = 0;
  std::int64_t pos = 0;
  std::int64_t contiguousReadStartPos = 0;
  std::pair<int, int> pieces{0, 0};  // client lock
  bool reading = false;
  std::atomic<bool> responsive{false};

 private:
  bool closed_ = false;  // client lock
};

// The readahead grows with the bytes read since the last seek.
std::int64_t defaultReadaheadFunc(ReadaheadContext r);

}  // namespace torrent
