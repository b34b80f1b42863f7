#pragma once
// A point in time together with the zone it is shown in. Record times are local; a value logged
// by a caller may carry any zone. The offset of a local time is looked up only when the time is
// printed, so records that are dropped never pay for the time-zone lookup.

#include <chrono>
#include <cstdint>
#include <string>

namespace ostrim::log {

struct Time {
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
  enum class Zone : std::uint8_t { Local, Fixed };

  Instant instant{};
  Zone zone = Zone::Local;
  // Seconds east of UTC when zone is Fixed (0 is UTC).
  std::int32_t offsetSeconds = 0;

  static Time Now();
  static Time Local(Instant t) { return Time{t, Zone::Local, 0}; }
  static Time UTC(Instant t) { return Time{t, Zone::Fixed, 0}; }
  static Time InZone(Instant t, std::int32_t offsetSeconds) {
    return Time{t, Zone::Fixed, offsetSeconds};
  }
};

// The broken-down civil time of t in its zone.
struct CivilTime {
  int year, month, day, hour, minute, second;
  std::int64_t nanos;  // 0 .. 999999999
  std::int32_t offsetSeconds;
  std::string zoneName;  // "UTC", the local abbreviation, or empty for a fixed offset
};
CivilTime civil(const Time& t);

// "01-02|15:04:05.000": terminal time (milliseconds truncated).
void appendTerminalTime(std::string& out, const Time& t);
// "2006-01-02T15:04:05-0700": the time of a context value in the logfmt and terminal formats.
void appendValueTime(std::string& out, const Time& t);
// RFC 3339 with up to nine fractional digits, trailing zeros dropped; "Z" for a zero offset.
void appendRfc3339Nano(std::string& out, const Time& t);
// "2006-01-02 15:04:05.999999999 -0700 MST": the default text of a time.
void appendTimeString(std::string& out, const Time& t);

}  // namespace ostrim::log
