/*
 * Drops text that was already written, and formats the lines that go through that filter. Println
 * builds a line with FormatLine and passes it to one process-wide Writer, which remembers what
 * reached standard error under a mutex.
 */
#include "torrent/logonce/logonce.h"

#include <unistd.h>

#include <cerrno>

#include "torrent/io/file.h"

namespace torrent::logonce {

io::IoResult Writer::Write(std::span<const std::uint8_t> buf) {
  const std::string_view text(reinterpret_cast<const char*>(buf.data()), buf.size());
  std::lock_guard lock(mu_);
  // A repeat reports 0 bytes and no error, so a caller can't take the count as proof of output.
  if (writes_.contains(text)) return {0, {}};
  io::IoResult res = w_.Write(buf);
  // Only the part that went out is remembered, so a line cut short by an error is tried again next
  // time.
  writes_.emplace(text.substr(0, std::min(res.n, text.size())));
  return res;
}

std::string FormatLine(std::string_view msg, const std::source_location& where) {
  std::string_view file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string line = "logonce: ";
  line.append(file);
  line += ':';
  line += std::to_string(where.line());
  line += ": ";
  line.append(msg);
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

namespace {

class Stderr final : public io::Writer {
 public:
  io::IoResult Write(std::span<const std::uint8_t> buf) override {
    std::size_t done = 0;
    while (done < buf.size()) {
      const ssize_t n = ::write(2, buf.data() + done, buf.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {done, io::ErrnoError(errno)};
      done += static_cast<std::size_t>(n);
    }
    return {done, {}};
  }
};

Writer& processWriter() {
  // err comes first because once keeps a reference to it.
  static Stderr err;
  static Writer once(err);
  return once;
}

}  // namespace

void Println(std::string_view msg, std::source_location where) {
  const std::string line = FormatLine(msg, where);
  processWriter().Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

}  // namespace torrent::logonce
