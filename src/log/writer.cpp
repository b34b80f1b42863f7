/*
 * Supplies a writer on a file descriptor, and adapters that let a plain function serve as a
 * handler or a format. Each factory returns a shared object behind its interface.
 */
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "log/handler.h"

namespace ostrim::log {
namespace {

class FdWriterImpl final : public Writer {
 public:
  explicit FdWriterImpl(int fd) : fd_(fd) {}
  ostrim::Error Write(std::string_view bytes) override {
    // A write may take only part of the bytes, so the loop drops what was accepted and sends the
    // rest. An interrupted call is repeated; on another error, bytes from earlier rounds are
    // already out.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Errorf("write /dev/fd/%d: %s", fd_, std::strerror(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  // Not closed here, so the descriptor must stay open while the writer is used.
  int fd_;
};

class FuncHandlerImpl final : public Handler {
 public:
  explicit FuncHandlerImpl(std::function<ostrim::Error(Record&)> fn) : fn_(std::move(fn)) {}
  ostrim::Error Log(Record& r) const override { return fn_(r); }

 private:
  // Must hold a function: calling an empty std::function throws.
  std::function<ostrim::Error(Record&)> fn_;
};

class FormatFuncImpl final : public Format {
 public:
  explicit FormatFuncImpl(std::function<std::string(const Record&)> fn) : fn_(std::move(fn)) {}
  void append(const Record& r, std::string& out) const override { out.append(fn_(r)); }

 private:
  std::function<std::string(const Record&)> fn_;
};

}  // namespace

WriterPtr FdWriter(int fd) { return std::make_shared<FdWriterImpl>(fd); }

HandlerPtr FuncHandler(std::function<ostrim::Error(Record&)> fn) {
  return std::make_shared<FuncHandlerImpl>(std::move(fn));
}

FormatPtr FormatFunc(std::function<std::string(const Record&)> fn) {
  return std::make_shared<FormatFuncImpl>(std::move(fn));
}

}  // namespace ostrim::log
