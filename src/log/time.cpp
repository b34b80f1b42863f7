/*
 * Turns an instant and its zone into calendar fields and writes these in several text forms. Each
 * public append function first calls civil, the one place where the zone is resolved, and then
 * builds its text from the small digit, date, clock and offset helpers. The helpers expect
 * non-negative numbers, so signs are written separately beforehand.
 */
#include "log/time.h"

#include <ctime>

namespace ostrim::log {
namespace {

void append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Fills the buffer from the last digit backwards, which gives leading zeros: 5 with three digits
// becomes "005". The digit count must not exceed the 20 bytes of the buffer.
void appendN(std::string& out, std::int64_t v, int digits) {
  char buf[20];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<std::size_t>(digits));
}

void appendYear(std::string& out, int year) {
  // The sign is taken off first because the remainder of a negative number is negative and would
  // not map to a digit. Year -5 becomes "-0005".
  if (year < 0) {
    out.push_back('-');
    year = -year;
  }
  appendN(out, year, 4);
}

void appendDate(std::string& out, const CivilTime& c) {
  appendYear(out, c.year);
  out.push_back('-');
  append2(out, c.month);
  out.push_back('-');
  append2(out, c.day);
}

void appendClock(std::string& out, const CivilTime& c) {
  append2(out, c.hour);
  out.push_back(':');
  append2(out, c.minute);
  out.push_back(':');
  append2(out, c.second);
}

// "+hhmm" or, with colon, "+hh:mm".
void appendOffset(std::string& out, std::int32_t offset, bool colon) {
  out.push_back(offset < 0 ? '-' : '+');
  if (offset < 0) offset = -offset;
  // Seconds of the offset are dropped. For -19800 the sign is already out, 330 minutes remain, and
  // the result is "-0530" or "-05:30".
  const int minutes = offset / 60;
  append2(out, minutes / 60);
  if (colon) out.push_back(':');
  append2(out, minutes % 60);
}

}  // namespace

Time Time::Now() {
  return Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now()));
}

CivilTime civil(const Time& t) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps nanos non-negative before 1970: a quarter second
  // before the epoch is second -1 plus 750000000 nanoseconds.
  const auto secs = floor<seconds>(t.instant);
  const std::int64_t nanos = (t.instant - secs).count();
  const std::time_t unix = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  CivilTime c{};
  c.nanos = nanos;
  if (t.zone == Time::Zone::Local) {
    localtime_r(&unix, &tm);
    c.offsetSeconds = static_cast<std::int32_t>(tm.tm_gmtoff);
    c.zoneName = tm.tm_zone ? tm.tm_zone : "";
  } else {
    // Shifting the instant and reading it as UTC gives the wall clock of a fixed zone without a
    // time-zone lookup. With an offset of 3600, second 0 reads as 01:00:00.
    const std::time_t shifted = unix + t.offsetSeconds;
    gmtime_r(&shifted, &tm);
    c.offsetSeconds = t.offsetSeconds;
    if (t.offsetSeconds == 0) c.zoneName = "UTC";
  }
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  return c;
}

void appendTerminalTime(std::string& out, const Time& t) {
  const CivilTime c = civil(t);
  append2(out, c.month);
  out.push_back('-');
  append2(out, c.day);
  out.push_back('|');
  appendClock(out, c);
  out.push_back('.');
  // Truncating keeps the result within 0 to 999; rounding up could reach 1000 and need a carry
  // into the seconds.
  appendN(out, c.nanos / 1000000, 3);
}

void appendValueTime(std::string& out, const Time& t) {
  const CivilTime c = civil(t);
  appendDate(out, c);
  out.push_back('T');
  appendClock(out, c);
  appendOffset(out, c.offsetSeconds, false);
}

void appendRfc3339Nano(std::string& out, const Time& t) {
  const CivilTime c = civil(t);
  appendDate(out, c);
  out.push_back('T');
  appendClock(out, c);
  if (c.nanos != 0) {
    std::string frac;
    // All nine digits are needed before trimming, so that 5000000 gives "005" and not "5". The
    // test for non-zero nanos guarantees that trimming stops at a digit.
    appendN(frac, c.nanos, 9);
    while (frac.back() == '0') frac.pop_back();
    out.push_back('.');
    out.append(frac);
  }
  if (c.offsetSeconds == 0) {
    out.push_back('Z');
  } else {
    appendOffset(out, c.offsetSeconds, true);
  }
}

void appendTimeString(std::string& out, const Time& t) {
  const CivilTime c = civil(t);
  appendDate(out, c);
  out.push_back(' ');
  appendClock(out, c);
  if (c.nanos != 0) {
    std::string frac;
    appendN(frac, c.nanos, 9);
    while (frac.back() == '0') frac.pop_back();
    out.push_back('.');
    out.append(frac);
  }
  out.push_back(' ');
  appendOffset(out, c.offsetSeconds, false);
  out.push_back(' ');
  if (!c.zoneName.empty()) {
    out.append(c.zoneName);
  } else {
    // A fixed offset other than zero has no name, so the offset stands in for it and appears
    // twice, as in "+0200 +0200".
    appendOffset(out, c.offsetSeconds, false);
  }
}

}  // namespace ostrim::log
