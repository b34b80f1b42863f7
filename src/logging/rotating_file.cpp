/*
 * Appends records to one live file and, when the next record would not fit, renames that file to a
 * UTC-stamped backup and starts a fresh one. Write drives this under mu_: it opens lazily through
 * openExistingOrNew and makes room through rotate, and both can reach openNew, which does the
 * renaming. prune runs only after a rotation and recognises backups by parsing the names that
 * backupName builds. fd_ is -1 while no file is open, and size_ is kept in memory from the size
 * found at opening.
 */
#include "logging/rotating_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.h"
#include "logging/mkdir.h"

namespace ostrim::logging {
namespace {

using Clock = std::chrono::system_clock;

// A shape rather than a value: a digit here matches any digit, and any other character must match
// itself. The offsets in parseBackupTime and the format in backupName follow the same shape, so
// change all three together.
constexpr std::string_view kBackupTimeLayout = "2006-01-02T15-04-05.000";
constexpr mode_t kFileMode = 0600;  // logs may carry addresses and peer data

ostrim::Error errnoError(std::string_view op, const std::string& path, int err) {
  return Errorf("%s %s: %s", op, path, std::strerror(err));
}

bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Parses the time of a backup name's middle part; nullopt when it is not one.
std::optional<Clock::time_point> parseBackupTime(std::string_view s) {
  if (s.size() != kBackupTimeLayout.size()) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char want = kBackupTimeLayout[i];
    const bool digit = want >= '0' && want <= '9';
    if (digit != (s[i] >= '0' && s[i] <= '9')) return std::nullopt;
    if (!digit && s[i] != want) return std::nullopt;
  }
  // The shape check above guarantees digits at these offsets, so the results of digitsAt need no
  // test.
  int year, month, day, hour, minute, second, millis;
  digitsAt(s, 0, 4, year);
  digitsAt(s, 5, 2, month);
  digitsAt(s, 8, 2, day);
  digitsAt(s, 11, 2, hour);
  digitsAt(s, 14, 2, minute);
  digitsAt(s, 17, 2, second);
  digitsAt(s, 20, 3, millis);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, matching gmtime_r in backupName; mktime would shift the ages
  // by the local offset.
  const std::time_t t = timegm(&tm);
  return Clock::from_time_t(t) + std::chrono::milliseconds(millis);
}

}  // namespace

RotatingFile::RotatingFile(RotatingFileOptions opts) : opts_(std::move(opts)) {
  // "/data/logs/node.log" splits into "/data/logs", "node" and ".log". For "/node.log" the
  // directory is set to "/" explicitly, because substr(0, 0) would be empty.
  const std::string& name = opts_.filename;
  const std::size_t slash = name.rfind('/');
  dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    stem_ = base;
  } else {
    stem_ = base.substr(0, dot);
    ext_ = base.substr(dot);
  }
}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingFile::backupName(Clock::time_point t) const {
  // Flooring, unlike truncating toward zero, keeps the millisecond part in 0..999 for times before
  // 1970 too.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const std::time_t secs = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(ms));
  const auto millis = (ms - std::chrono::floor<std::chrono::seconds>(ms)).count();
  std::tm tm{};
  gmtime_r(&secs, &tm);
  const std::string stamp =
      Sprintf("%04d-%02d-%02dT%02d-%02d-%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
              tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  std::string out = dir_ == "/" ? "/" : dir_ + "/";
  return out + stem_ + "-" + stamp + ext_;
}

ostrim::Error RotatingFile::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (bytes.size() > opts_.maxSizeBytes) {
    return Errorf("write length %d exceeds maximum file size %d", bytes.size(),
                  opts_.maxSizeBytes);
  }
  if (fd_ < 0) {
    if (ostrim::Error err = openExistingOrNew(bytes.size())) return err;
  }
  // Reaching the limit exactly is allowed: with a limit of 100 and size_ 90, 10 bytes are appended
  // but 11 rotate first. A file just opened above already has room for the record, so one call
  // never rotates twice.
  if (size_ + bytes.size() > opts_.maxSizeBytes) {
    if (ostrim::Error err = rotate()) return err;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("write", opts_.filename, errno);
    }
    // write may take only part of the bytes, so what it took is counted and the rest retried;
    // after an error size_ still includes the part that was written.
    size_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ostrim::Error RotatingFile::openExistingOrNew(std::size_t writeLen) {
  struct stat st {};
  if (::stat(opts_.filename.c_str(), &st) != 0) {
    if (errno == ENOENT) return openNew();
    return errnoError("stat", opts_.filename, errno);
  }
  if (static_cast<std::uint64_t>(st.st_size) + writeLen > opts_.maxSizeBytes) return rotate();
  const int fd = ::open(opts_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // A file we cannot append to is set aside and replaced.
  if (fd < 0) return openNew();
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

ostrim::Error RotatingFile::openNew() {
  if (ostrim::Error err = MkdirAll(dir_, kLogDirMode)) return err;
  mode_t mode = kFileMode;
  struct stat st {};
  if (::stat(opts_.filename.c_str(), &st) == 0) {
    // Keep the mode the old file had.
    mode = st.st_mode & 07777;
    // Two rotations within one millisecond must not overwrite each other's backup.
    auto when = opts_.now();
    std::string backup = backupName(when);
    while (::access(backup.c_str(), F_OK) == 0) {
      when += std::chrono::milliseconds(1);
      backup = backupName(when);
    }
    // The rename has to come before the open below, whose O_TRUNC would otherwise empty the old
    // file.
    if (::rename(opts_.filename.c_str(), backup.c_str()) != 0) {
      return errnoError("rename", opts_.filename, errno);
    }
  }
  const int fd = ::open(opts_.filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", opts_.filename, errno);
  fd_ = fd;
  size_ = 0;
  return {};
}

ostrim::Error RotatingFile::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Cleared at once so that a failing openNew leaves no stale descriptor: the next Write opens
    // the file again, and the destructor does not close twice.
    fd_ = -1;
  }
  if (ostrim::Error err = openNew()) return err;
  prune();
  return {};
}

void RotatingFile::prune() {
  if (opts_.maxBackups <= 0 && opts_.maxAge.count() <= 0) return;
  struct Backup {
    std::string path;
    Clock::time_point time;
  };
  std::vector<Backup> backups;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return;
  const std::string head = stem_ + "-";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    // The strict size test leaves at least one character between head and ext_, so the substr
    // length below cannot wrap. For stem "node", "node-2024-01-02T03-04-05.678.log" yields
    // "2024-01-02T03-04-05.678"; "node-extra.log" passes here but fails the parse.
    if (name.size() <= head.size() + ext_.size() || !name.starts_with(head) ||
        !name.ends_with(ext_)) {
      continue;
    }
    const auto t = parseBackupTime(name.substr(head.size(), name.size() - head.size() - ext_.size()));
    if (!t) continue;
    backups.push_back(Backup{(dir_ == "/" ? "/" : dir_ + "/") + std::string(name), *t});
  }
  ::closedir(d);
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.time > b.time; });
  const Clock::time_point cutoff = opts_.now() - opts_.maxAge;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    // The list is sorted newest first, so with maxBackups 3 the indexes 0 to 2 stay unless they
    // are too old.
    const bool tooMany = opts_.maxBackups > 0 && i >= static_cast<std::size_t>(opts_.maxBackups);
    const bool tooOld = opts_.maxAge.count() > 0 && backups[i].time < cutoff;
    if (tooMany || tooOld) ::unlink(backups[i].path.c_str());
  }
}

}  // namespace ostrim::logging
