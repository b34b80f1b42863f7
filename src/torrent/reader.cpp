/*
 * Presents a byte range of a torrent as a seekable stream whose position steers what is downloaded
 * first. Each move of the position recomputes the reader's window of pieces in posChanged; the
 * torrent merges the windows of all registered readers into its Now and Readahead bitmaps and
 * updates the affected priorities. A read waits until data at its position is available, then
 * reads from storage and rechecks completion if that fails. A reader takes part only between
 * addReader and Close, and posChanged and deleteReader run under the client lock.
 */
#include "torrent/reader.h"

#include <algorithm>

#include "torrent/client.h"

namespace torrent {

// Readahead grows with the distance read without a seek: a run from 1000 to 5000 asks for 4000
// bytes ahead, and a seek brings it back to 0.
std::int64_t defaultReadaheadFunc(ReadaheadContext r) { return r.CurrentPos - r.ContiguousReadStartPos; }

reader::reader(std::shared_ptr<Torrent> t, std::int64_t offset, std::int64_t length)
    : t(std::move(t)), offset(offset), length(length), readaheadFunc(defaultReadaheadFunc) {}

reader::~reader() { (void)Close(); }

std::unique_ptr<Reader> Torrent::newReader(std::int64_t offset, std::int64_t length) {
  auto r = std::make_unique<reader>(shared_from_this(), offset, length);
  addReader(r.get());
  return r;
}

std::unique_ptr<Reader> Torrent::NewReader() { return newReader(0, Length()); }

void Torrent::addReader(reader* r) {
  std::lock_guard lock(cl->_mu);
  readers.insert(r);
  r->posChanged();
}

// Erases first, so that the recomputed bitmaps no longer include this reader's window.
void Torrent::deleteReader(reader* r) {
  readers.erase(r);
  readersChanged();
}

void Torrent::readersChanged() {
  updateReaderPieces();
  updateAllPiecePriorities("Torrent.readersChanged");
}

// Rebuilds both bitmaps from nothing because windows of different readers may overlap. A window
// {3, 6} puts piece 3 in Now and pieces 4 and 5 in Readahead.
void Torrent::updateReaderPieces() {
  _readerNowPieces.Clear();
  _readerReadaheadPieces.Clear();
  forReaderOffsetPieces([&](int begin, int end) {
    _readerNowPieces.Add(static_cast<std::uint32_t>(begin));
    for (int i = begin + 1; i < end; ++i) _readerReadaheadPieces.Add(static_cast<std::uint32_t>(i));
    return true;
  });
}

// Skips readers with an empty window; returns false when f stopped the walk.
bool Torrent::forReaderOffsetPieces(const std::function<bool(int, int)>& f) const {
  for (const reader* r : readers) {
    if (r->pieces.first >= r->pieces.second) continue;
    if (!f(r->pieces.first, r->pieces.second)) return false;
  }
  return true;
}

void Torrent::readerPosChanged(std::pair<int, int> from, std::pair<int, int> to) {
  if (from == to) return;
  // The bitmaps must be rebuilt before the priorities are updated, since purePriority reads them.
  updateReaderPieces();
  const bool fromFirst = from.first <= to.first;
  const auto& l = fromFirst ? from : to;
  const auto& h = fromFirst ? to : from;
  // Windows {2, 4} and {8, 10} are updated separately, sparing the pieces between them; {2, 5} and
  // {4, 7} overlap and take one pass over 2 to 6, so no piece is updated twice.
  if (l.second < h.first) {
    updatePiecePriorities(l.first, l.second, "Torrent.readerPosChanged");
    updatePiecePriorities(h.first, h.second, "Torrent.readerPosChanged");
  } else {
    updatePiecePriorities(l.first, std::max(l.second, h.second), "Torrent.readerPosChanged");
  }
}

// Returns the half-open range of pieces the region touches, {0, 0} when there is none. With pieces
// of 40 in a torrent of 100, offset 30 and size 20 give {0, 2}. A negative offset cuts the part
// before the torrent's start off the size.
std::pair<int, int> Torrent::byteRegionPieces(std::int64_t off, std::int64_t size) const {
  if (off >= Length()) return {0, 0};
  if (off < 0) {
    size += off;
    off = 0;
  }
  if (size <= 0 || !info || info->PieceLength <= 0) return {0, 0};
  const std::int64_t pl = info->PieceLength;
  const auto begin = static_cast<int>(off / pl);
  const auto end = static_cast<int>(std::min<std::int64_t>((off + size + pl - 1) / pl, numPieces()));
  return {begin, end};
}

// Calling it again does nothing, so the destructor can follow an explicit Close.
Error reader::Close() {
  std::lock_guard lock(t->cl->_mu);
  if (closed_) return nullptr;
  closed_ = true;
  t->deleteReader(this);
  return nullptr;
}

void reader::SetResponsive() {
  responsive = true;
  t->cl->event.notify_all();
}

void reader::SetNonResponsive() {
  responsive = false;
  t->cl->event.notify_all();
}

void reader::SetReadahead(std::int64_t n) {
  std::lock_guard lock(t->cl->_mu);
  readahead = n;
  // piecesUncached prefers the function to the fixed number, so it has to go for n to take effect.
  readaheadFunc = nullptr;
  posChanged();
}

void reader::SetReadaheadFunc(ReadaheadFunc f) {
  std::lock_guard lock(t->cl->_mu);
  readaheadFunc = std::move(f);
  posChanged();
}

std::pair<int, int> reader::piecesUncached() const {
  std::int64_t r = readahead;
  if (readaheadFunc) r = readaheadFunc(ReadaheadContext{contiguousReadStartPos, pos});
  // While reading, at least one byte is asked for, so that the current piece is in the window even
  // with no readahead. Otherwise the window is empty.
  r = reading ? std::max<std::int64_t>(r, 1) : 0;
  // Stays inside the reader's range; a position past the end makes r negative, which yields {0,
  // 0}.
  r = std::min(r, length - pos);
  return t->byteRegionPieces(offset + pos, r);
}

void reader::posChanged() {
  if (closed_) return;
  const auto to = piecesUncached();
  if (to == pieces) return;
  const auto from = pieces;
  // Stored before the torrent is told, because updateReaderPieces reads the window from the
  // reader.
  pieces = to;
  t->readerPosChanged(from, to);
}

// Counts the unbroken run of readable bytes from at, up to max. A responsive reader accepts chunks
// of a piece that is not yet complete; any other stops at the first incomplete piece.
std::int64_t reader::available(std::int64_t at, std::int64_t max) const {
  std::int64_t off = offset + at;
  std::int64_t count = 0;
  while (max > 0) {
    const auto req = t->offsetRequest(off);
    if (!req) break;
    if (!responsive && !t->pieceComplete(static_cast<int>(req->Index))) break;
    if (!t->haveChunk(*req)) break;
    const std::int64_t n = t->requestOffset(*req) + req->Length - off;
    max -= n;
    count += n;
    off += n;
  }
  // The last chunk may overshoot. From offset 10 with chunks of 16 and max 20, the steps are 6 and
  // 16, so count is 22 and max -2, giving 20.
  if (max < 0) count += max;
  return count;
}

// Returns the bytes available, or 0 when there are none and it may not wait. Available data wins
// over a closed torrent, an ended context or disabled networking, as it is tested first.
Result<std::int64_t> reader::waitAvailable(const ostrim::Context& ctx, std::int64_t at, std::int64_t wanted,
                                           bool wait) {
  for (;;) {
    std::int64_t n = 0;
    ostrim::BroadcastCond::Signal signal;
    ostrim::BroadcastCond* cond = nullptr;
    bool networking = true;
    {
      SharedClientLock lock(t->cl->_mu);
      n = available(at, wanted);
      networking = t->networkingEnabled;
      if (!t->pieces.empty()) {
        const auto i = std::min<std::size_t>(static_cast<std::size_t>((offset + at) / t->info->PieceLength),
                                             t->pieces.size() - 1);
        cond = &t->pieces[i]->readerCond;
        // Taken under the same lock as the count, so a chunk that arrives between the check and
        // the wait is not missed.
        signal = cond->signal();
      }
    }
    if (n > 0) return n;
    if (t->closed.isSet()) return std::unexpected(ErrTorrentClosed());
    if (ctx.done()) return std::unexpected(ctx.err());
    if (!networking) return std::unexpected(ErrTorrentNetworkingDisabled());
    if (!wait || wanted == 0 || !signal) return 0;
    // The context's end wakes the piece's waiters; a close wakes every piece's.
    const auto reg = ctx.onDone([cond] { cond->broadcast(); });
    signal->wait();
  }
}

io::IoResult reader::readOnceAt(const ostrim::Context& ctx, std::span<std::uint8_t> buf, std::int64_t at) {
  if (at >= length) return {0, io::ErrEOF()};
  for (;;) {
    const auto avail = waitAvailable(ctx, at, static_cast<std::int64_t>(buf.size()), true);
    if (!avail) return {0, avail.error()};
    if (*avail == 0) return {0, nullptr};
    const auto want = std::min<std::size_t>(buf.size(), static_cast<std::size_t>(*avail));
    const io::IoResult r = t->readAt(buf.first(want), offset + at);
    // Any progress counts as success, and an error that came with it is not passed on.
    if (r.n != 0) return {r.n, nullptr};
    if (t->closed.isSet()) return {0, ostrim::Errorf("reading from closed torrent: %w", r.err)};
    std::lock_guard lock(t->cl->_mu);
    if (t->closed.isSet()) continue;
    const std::int64_t pl = t->info->PieceLength;
    const auto pi = static_cast<int>((offset + at) / pl);
    t->logger.Levelf(log::Level::Debug, "error reading torrent %s piece %d offset %d, %d bytes: %v",
                     t->infoHash.HexString(), pi, (offset + at) % pl, want, r.err);
    // If storage now reports a different completion, the loop goes round and waits for the data
    // again. The rest of the window is rechecked too, as it may have been lost along with this
    // piece.
    const bool changed = t->updatePieceCompletion(pi);
    if (!changed) t->logger.Levelf(log::Level::Debug, "piece %d completion unchanged", pi);
    for (int i = pieces.first + 1; i < pieces.second; ++i) t->updatePieceCompletion(i);
    // Storage that fails without changing its mind about the piece would fail again at once:
    // give the error to the caller rather than spin.
    if (!changed) return {0, r.err ? r.err : io::ErrNoProgress()};
  }
}

io::IoResult reader::Read(std::span<std::uint8_t> buf) { return ReadContext(ostrim::Context::Background(), buf); }

io::IoResult reader::ReadContext(const ostrim::Context& ctx, std::span<std::uint8_t> buf) {
  // The first read that wants bytes opens the window, so the pieces gain priority before the wait
  // for them starts.
  if (!buf.empty()) {
    reading = true;
    std::lock_guard lock(t->cl->_mu);
    posChanged();
  }
  io::IoResult r = readOnceAt(ctx, buf, pos);
  if (r.n == 0) return r;
  {
    std::lock_guard lock(t->cl->_mu);
    pos += static_cast<std::int64_t>(r.n);
    posChanged();
  }
  // The read that reaches the end returns its bytes together with the end-of-file error.
  if (pos >= length) r.err = io::ErrEOF();
  else if (r.err == io::ErrEOF()) r.err = io::ErrUnexpectedEOF();
  return r;
}

// whence is 0 for the start, 1 for the current position and 2 for the end. A position past the end
// is accepted, and the next read there reports end of file.
Result<std::int64_t> reader::Seek(std::int64_t off, int whence) {
  std::int64_t newPos = 0;
  switch (whence) {
    case 0:
      newPos = off;
      break;
    case 1:
      newPos = pos + off;
      break;
    case 2:
      newPos = length + off;
      break;
    default:
      return std::unexpected(ErrBadWhence());
  }
  if (newPos < 0) return std::unexpected(ostrim::NewError("negative position"));
  std::lock_guard lock(t->cl->_mu);
  if (newPos != pos) {
    // A real move empties the window until the next read and restarts the contiguous run; seeking
    // to the current position keeps both.
    reading = false;
    pos = newPos;
    contiguousReadStartPos = newPos;
    posChanged();
  }
  return newPos;
}

}  // namespace torrent
