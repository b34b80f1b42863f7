#pragma once
// A synchronous in-memory pipe: each write waits until readers have taken all of it, and closing
// either end (with an error) ends the other side's waits.

#include <memory>
#include <utility>

#include "torrent/io/io.h"

namespace torrent::io {

struct PipeState;

class PipeReader final : public ReadCloser {
 public:
  explicit PipeReader(std::shared_ptr<PipeState> s) : s_(std::move(s)) {}
  IoResult Read(std::span<std::uint8_t> buf) override;
  Error Close() override { return CloseWithError({}); }
  // Later writes fail with err (ErrClosedPipe when nil).
  Error CloseWithError(const Error& err);

 private:
  std::shared_ptr<PipeState> s_;
};

class PipeWriter final : public Writer, public Closer {
 public:
  explicit PipeWriter(std::shared_ptr<PipeState> s) : s_(std::move(s)) {}
  IoResult Write(std::span<const std::uint8_t> buf) override;
  Error Close() override { return CloseWithError({}); }
  // Later reads fail with err (ErrEOF when nil) once the data written is consumed.
  Error CloseWithError(const Error& err);

 private:
  std::shared_ptr<PipeState> s_;
};

std::pair<PipeReader, PipeWriter> Pipe();

}  // namespace torrent::io
