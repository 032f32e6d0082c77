/*
 * Turns instants into RFC 3339 text and back with its own calendar arithmetic, leaving only the
 * local zone offset to the C library. An instant is a signed 64-bit count of nanoseconds since
 * 1970 plus an offset that changes how it is written, not when it is. Formatting adds the offset
 * before it splits off the date, and parsing subtracts it again. Divisions round down, so times
 * before 1970 land on the right day and second.
 */
#include "base/time.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <limits>

namespace brenvale::base {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// public-domain algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080, and
  // 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // The same steps backwards: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is
  // January of the year after 1969.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Plain division rounds towards zero: -1 / 86400 is 0, but the second before 1970 belongs to day
// -1. One is taken off when there is a remainder and the signs differ.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The offset in force at that instant, daylight saving included; 0, which is UTC, when the time
// cannot be converted.
int32_t localOffset(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

const Error errBadTime = Error::New("invalid RFC 3339 time");

// Reads exactly n digits at pos. After a false return out may hold a partial number.
bool digits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Time Time::Now() {
  auto now = std::chrono::system_clock::now();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return FromUnixNanos(ns, localOffset(floorDiv(ns, kNanosPerSecond)));
}

Time Time::FromUnixNanos(int64_t nanos, int32_t offset_seconds) {
  Time t;
  t.nanos_ = nanos;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromTimespec(int64_t sec, int64_t nsec) {
  // A file may carry any time the system can store; outside the years 1677 to 2262 it
  // is held at the nearest time that nanoseconds since 1970 can express.
  int64_t nanos = 0;
  if (__builtin_mul_overflow(sec, kNanosPerSecond, &nanos) ||
      __builtin_add_overflow(nanos, nsec, &nanos)) {
    nanos = sec < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return FromUnixNanos(nanos, localOffset(sec));
}

int64_t Time::UnixMillis() const { return floorDiv(nanos_, 1'000'000); }

std::string Time::FormatRFC3339() const {
  // Whole seconds first, so that no time near the ends of the range overflows.
  int64_t secs = nanos_ / kNanosPerSecond;
  int64_t frac = nanos_ % kNanosPerSecond;
  // The remainder takes the sign of nanos_, so -1 ns becomes second -1 with fraction 999999999,
  // written as 23:59:59.999999999 on 1969-12-31.
  if (frac < 0) {
    frac += kNanosPerSecond;
    --secs;
  }
  secs += offset_;
  int64_t days = floorDiv(secs, 86400);
  int64_t sod = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, sod / 3600,
                                (sod / 60) % 60, sod % 60);
  if (frac != 0) {
    std::string f = fmt::format("{:09}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  if (offset_ == 0) {
    out += "Z";
  } else {
    // The sign is written apart, so hours and minutes must come from the absolute value: -5400
    // gives "-01:30".
    int32_t off = offset_ < 0 ? -offset_ : offset_;
    out += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
  }
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
  int64_t y, mo, d, h, mi, se;
  // The shortest valid text has 20 characters, 19 for date and time and one for "Z". The length is
  // tested before any single character is indexed.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return errBadTime;
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. February is allowed 29 days here and the
  // leap-year test follows; a leap second, 60, is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || se > 59) {
    return errBadTime;
  }
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return errBadTime;
  size_t pos = 19;
  int64_t frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return errBadTime;
    digits(s, start, n, frac);
    // Pads the fraction to nine digits: ".5" reads as 5 and becomes 500000000.
    for (size_t i = n; i < 9; ++i) frac *= 10;
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int64_t oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return errBadTime;
    }
    offset = static_cast<int32_t>((oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1));
    pos += 6;
  } else {
    return errBadTime;
  }
  if (pos != s.size()) return errBadTime;
  int64_t local = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                  h * 3600 + mi * 60 + se;
  // Only instants that nanoseconds since 1970 can hold (the years 1677 to 2262).
  // Before 1970 the fraction counts from the next second down, which keeps the first
  // representable instant in reach.
  const int64_t secs = local - offset;
  // The earliest instant is second -9223372037 with fraction 145224192. That second times a
  // billion does not fit, but -9223372036 does, and taking 854775808 off it gives exactly the
  // smallest int64_t.
  int64_t nanos = 0;
  const bool outside = secs < 0 && frac > 0
                           ? __builtin_mul_overflow(secs + 1, kNanosPerSecond, &nanos) ||
                                 __builtin_sub_overflow(nanos, kNanosPerSecond - frac, &nanos)
                           : __builtin_mul_overflow(secs, kNanosPerSecond, &nanos) ||
                                 __builtin_add_overflow(nanos, frac, &nanos);
  if (outside) return errBadTime;
  return FromUnixNanos(nanos, offset);
}

int64_t UnixMillis() { return Time::Now().UnixMillis(); }

}  // namespace brenvale::base
