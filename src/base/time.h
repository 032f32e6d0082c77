// Time: an instant with nanosecond precision and the zone offset it was observed in,
// so that a stored modification time round-trips exactly through its RFC 3339 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brenvale::base {

class Time {
 public:
  Time() = default;

  static Time Now();  // wall clock, local zone offset
  static Time FromUnixNanos(int64_t nanos, int32_t offset_seconds = 0);
  static Time FromUnixMillis(int64_t millis) { return FromUnixNanos(millis * 1'000'000); }
  // seconds and nanoseconds as fstat reports them, in the local zone
  static Time FromTimespec(int64_t sec, int64_t nsec);

  int64_t UnixNanos() const { return nanos_; }
  int64_t UnixMillis() const;
  int32_t Offset() const { return offset_; }
  bool IsZero() const { return nanos_ == 0 && offset_ == 0; }

  // Same instant, whatever the zone.
  bool Equal(const Time& other) const { return nanos_ == other.nanos_; }
  // Same instant and same zone: what a stored record must reproduce.
  friend bool operator==(const Time& a, const Time& b) {
    return a.nanos_ == b.nanos_ && a.offset_ == b.offset_;
  }

  // RFC 3339 with as many fraction digits as needed (none for whole seconds) and the
  // zone offset, "Z" for UTC: 2026-12-15T11:24:07.5+01:00
  std::string FormatRFC3339() const;
  static Result<Time> ParseRFC3339(std::string_view text);

 private:
  int64_t nanos_ = 0;
  int32_t offset_ = 0;
};

// Milliseconds since the Unix epoch, from the real wall clock.
int64_t UnixMillis();

}  // namespace brenvale::base
