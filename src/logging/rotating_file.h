#pragma once
// A log file that rotates by size: when a write would make it exceed the limit, the file is
// renamed to "<name>-<UTC time>.log" and a new one started; old files beyond the count or the
// age limit are removed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "log/handler.h"

namespace ostrim::logging {

struct RotatingFileOptions {
  // The live file, e.g. "/data/logs/node.log".
  std::string filename;
  std::uint64_t maxSizeBytes = 100ULL * 1024 * 1024;
  // Rotated files kept (0: no count limit).
  int maxBackups = 3;
  // Rotated files older than this are removed (0: no age limit).
  std::chrono::hours maxAge = std::chrono::hours(28 * 24);
  // The clock that names rotated files and ages them (replaceable for tests).
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

class RotatingFile final : public log::Writer {
 public:
  explicit RotatingFile(RotatingFileOptions opts);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Appends one record; opens the file on first use. A record larger than the size limit is
  // refused with an error.
  ostrim::Error Write(std::string_view bytes) override;

  // The name a file rotated at time t gets: "<dir>/<stem>-2006-01-02T15-04-05.000.log".
  std::string backupName(std::chrono::system_clock::time_point t) const;

 private:
  ostrim::Error openExistingOrNew(std::size_t writeLen);
  ostrim::Error openNew();
  ostrim::Error rotate();
  void prune();

  RotatingFileOptions opts_;
  std::string dir_;
  std::string stem_;  // file name without directory and ".log"
  std::string ext_;
  std::mutex mu_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace ostrim::logging
