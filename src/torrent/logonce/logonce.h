#pragma once
// A standard-error logger that prints each distinct line only once per process.

#include <mutex>
#include <set>
#include <source_location>
#include <string>
#include <string_view>

#include "torrent/io/io.h"

namespace torrent::logonce {

// Passes each distinct text to the writer below it once; repeats are dropped silently.
class Writer final : public io::Writer {
 public:
  explicit Writer(io::Writer& w) : w_(w) {}
  io::IoResult Write(std::span<const std::uint8_t> buf) override;

 private:
  std::mutex mu_;
  io::Writer& w_;
  std::set<std::string, std::less<>> writes_;
};

// Writes "logonce: <file>:<line>: <msg>\n" to standard error unless that line was written
// before.
void Println(std::string_view msg, std::source_location where = std::source_location::current());

// The line Println writes for msg at where.
std::string FormatLine(std::string_view msg, const std::source_location& where);

}  // namespace torrent::logonce
